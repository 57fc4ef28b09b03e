// The test-handler link and the serial-number server at set-up: the handler setting file, the
// link VendorIndex chooses, its button, and how a link's event reaches the dialog thread.
#include <filesystem>

#include "brisa/socket_tcp.h"
#include "platform/profile.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

namespace {

// Buffer sizes in characters for profile texts. A forced hub's name gets the larger
// kForcedHubNameSize.
constexpr uint32_t kProfileTextSize = 256;
constexpr uint32_t kForcedHubNameSize = 512;
constexpr int kForcedHubs = 8;
constexpr int32_t kForcedHubDefaultPorts = 4;
constexpr int32_t kVendorSerialServer = 6;

std::string ProfileText(const char* section, const char* key, const std::string& file,
                        uint32_t size = kProfileTextSize) {
  // The string serves as the output buffer and is then cut to the returned length, so no padding
  // zeros stay in the value.
  std::string value(size, '\0');
  const uint32_t length =
      platform::GetPrivateProfileString(section, key, "", value.data(), size, file.c_str());
  value.resize(length);
  return value;
}

int32_t ProfileInt(const char* section, const char* key, int32_t fallback,
                   const std::string& file) {
  return static_cast<int32_t>(platform::GetPrivateProfileInt(section, key, fallback, file.c_str()));
}

// Vendor 16 also maps to a family in HandlerFamilyOf but has no button: it can connect without one
// being shown.
bool ButtonShown(int32_t vendor_index) {
  return vendor_index == 6 || vendor_index == 8 || vendor_index == 9 || vendor_index == 19 ||
         vendor_index == 20;
}

}  // namespace

// Several vendor indexes share one family, though not always one transport: 8 and 16 are both
// kHT3309, yet StationHandlerLink::Connect uses TCP for 8 and serial for 16. An index not listed
// gives kNone, on which ConnectHandler returns and PostHandlerEvent drops the event.
HandlerFamily HandlerFamilyOf(int32_t vendor_index) {
  switch (vendor_index) {
    case 6:
    case 20:
      return HandlerFamily::kHT3312;
    case 8:
    case 16:
      return HandlerFamily::kHT3309;
    case 9:
      return HandlerFamily::kEmax;
    case 19:
      return HandlerFamily::kEmaxSorting;
    default:
      return HandlerFamily::kNone;
  }
}

// Returns true only after the file was found and its values taken over. An empty name or folder
// returns before handler_setting_ is touched; a missing file clears both enable flags, so neither
// the handler nor the serial server is connected.
bool COstrelDlgModel::LoadHandlerSetting() {
  const std::string name = app_.Values().HandlerPath;
  // A relative name is appended without adding a separator, so the folder has to end in one.
  const std::string folder = app_.ProgramFolder();
  if (name.empty() || folder.empty()) return false;
  // A relative name is the program folder's, so the file tested is the file read.
  const std::string path = std::filesystem::path(name).is_absolute() ? name : folder + name;
  // With the error_code overload a file system failure comes back as false instead of an
  // exception, and is treated like a missing file.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    handler_setting_.enable = 0;
    handler_setting_.sn_enable = 0;
    return false;
  }
  HandlerSetting& setting = handler_setting_;
  setting.ip = ProfileText("Handler", "IP", path);
  setting.port = ProfileInt("Handler", "Port", 0, path);
  setting.enable = ProfileInt("Handler", "HanddlerEnable", 0, path);
  setting.rs232 = ProfileText("Handler", "RS232", path);
  setting.sn_ip = ProfileText("SNServer", "IP", path);
  setting.sn_run_card = ProfileText("SNServer", "SNRuncard", path);
  setting.sn_length = ProfileInt("SNServer", "SNLength", 0, path);
  setting.sn_port = ProfileInt("SNServer", "Port", 0, path);
  setting.sn_enable = ProfileInt("SNServer", "HanddlerEnable", 0, path);
  SetRunCard(setting.sn_run_card);
  // Keys are numbered from 1: the third pass reads "Hub3" and "Hub3Ports", and takes 4 ports if
  // the second key is absent. Entries without a name are skipped, so the numbering may have gaps.
  for (int hub = 1; hub <= kForcedHubs; ++hub) {
    const std::string key = "Hub" + std::to_string(hub);
    const std::string hub_name = ProfileText("ForceHub", key.c_str(), path, kForcedHubNameSize);
    const int32_t ports =
        ProfileInt("ForceHub", (key + "Ports").c_str(), kForcedHubDefaultPorts, path);
    if (!hub_name.empty()) hubs_.AddForcedHub(hub_name, static_cast<uint32_t>(ports));
  }
  return true;
}

// A link made earlier is closed and reused; handler_factory_, when set, takes the place of the
// station's own link. The flag is lowered before the attempt, so a failure is reported to the host
// as not connected. The early returns report nothing, which is why SetUpLinks reports false
// beforehand.
void COstrelDlgModel::ConnectHandler() {
  if (handler_setting_.enable == 0) return;
  const int32_t vendor = app_.Values().VendorIndex;
  const HandlerFamily family = HandlerFamilyOf(vendor);
  if (family == HandlerFamily::kNone) return;
  if (handler_ != nullptr) handler_->Close();
  handler_connected_ = false;
  if (handler_ == nullptr) {
    handler_ = handler_factory_ ? handler_factory_(family) : MakeStationHandlerLink(family);
  }
  // The link keeps this as the callback's user pointer, so the model must outlive the link's
  // events.
  if (handler_ != nullptr &&
      handler_->Connect(vendor, handler_setting_, &COstrelDlgModel::HandlerNotify, this)) {
    handler_connected_ = true;
  } else if (handler_ != nullptr) {
    handler_->Close();
  }
  host_.SetHandlerConnected(handler_connected_);
}

// Static, so that it fits a plain callback pointer; user is the model that ConnectHandler passed
// in.
void COstrelDlgModel::HandlerNotify(int event, void* user) {
  if (user != nullptr) static_cast<COstrelDlgModel*>(user)->PostHandlerEvent(event);
}

// Only wraps the event and hands it to the host. The kind follows the VendorIndex of this moment,
// and the event number travels unchanged for that family's handler to interpret.
void COstrelDlgModel::PostHandlerEvent(int event) {
  DialogEvent posted;
  switch (HandlerFamilyOf(app_.Values().VendorIndex)) {
    case HandlerFamily::kHT3312:
      posted.kind = DialogEvent::Kind::kHandlerHT3312;
      break;
    case HandlerFamily::kHT3309:
      posted.kind = DialogEvent::Kind::kHandlerHT3309;
      break;
    case HandlerFamily::kEmax:
      posted.kind = DialogEvent::Kind::kHandlerEmax;
      break;
    case HandlerFamily::kEmaxSorting:
      posted.kind = DialogEvent::Kind::kHandlerEmaxSorting;
      break;
    case HandlerFamily::kNone:
      return;
  }
  posted.handler_event = event;
  host_.Post(posted);
}

// The setting has to be loaded before the button is decided, as its enable flag is read there. The
// button depends on the setting and the vendor, not on whether the connection succeeded.
void COstrelDlgModel::SetUpLinks() {
  const int32_t vendor = app_.Values().VendorIndex;
  host_.SetHandlerConnected(false);
  if (LoadHandlerSetting()) ConnectHandler();
  host_.ShowHandlerButton(handler_setting_.enable != 0 && ButtonShown(vendor));
  if (vendor == kVendorSerialServer && handler_setting_.sn_enable != 0) ConnectSerialServer();
}

void COstrelDlgModel::ConnectSerialServer() {
  link_->sn_socket = std::make_unique<brisa::SocketTCP_Win>();
  // sn_link gets a raw pointer to the socket, so each new sn_socket has to be handed to it again.
  link_->sn_link.SetLinkIO(link_->sn_socket.get());
  // A server that cannot be reached is not reported: the ports ask it and fail on their own.
  if (link_->sn_socket->ConnectToSever(handler_setting_.sn_ip.c_str(),
                                       static_cast<uint16_t>(handler_setting_.sn_port)) !=
      brisa::kLinkDone) {
    return;
  }
  // Runs only once the socket is connected; sn_connected_ stays unchanged when the connection
  // fails.
  link_->sn_link.SendConnect();
  link_->sn_link.SetReplyLength(static_cast<uint32_t>(handler_setting_.sn_length));
  sn_connected_ = true;
}

// Closes both links but keeps their objects, so code still holding link_ finds them. Shutdown
// calls this before it stops the ports.
void COstrelDlgModel::CloseLinks() {
  if (handler_ != nullptr) handler_->Close();
  handler_connected_ = false;
  if (link_->sn_socket != nullptr) link_->sn_socket->Close();
  sn_connected_ = false;
}

}  // namespace station::ui
