// The popup port's commands (Read ID, Read Info, Read Parameter) and the Configuration menu:
// hub configuration, hub type, Set Password and the error-code list.

#include <filesystem>

#include "platform/storage_io.h"
#include "station/ui/device_creation.h"
#include "station/ui/dialogs/desktop_opener.h"
#include "station/ui/ostrel_dlg_model.h"
#include "ze_api.h"

extern char** environ;

namespace station::ui {

using station::port::CMPDevice;

namespace {

constexpr const char* kErrorCodeFail = "Open ErrorCode file fail! please check file exist!";

// The context is a buffer of kIdMapBufferSize bytes. The result is dropped: a refused map leaves
// the zeros that ShowRawIdMap put there.
void RawIdsToBuffer(const ZeDeviceMap* map, void* context) {
  RawIdFromMap(map, static_cast<char*>(context));
}

// The desktop's opener for an existing file.
bool OpenExistingFile(const std::string& path) {
  // With an error code the test does not throw; a path that is missing or is a folder gives false
  // and the opener is not called.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && OpenWithDesktop(path);
}

}  // namespace

// The hub-type commands set the type and nothing more; unlike OnConfigHub they start no rescan.
// Unknown commands are ignored.
void COstrelDlgModel::OnConfigurationCommand(uint32_t command) {
  switch (command) {
    case kCommandConfigHub:
      OnConfigHub();
      break;
    case kCommandHubTypeHubOrder:
      app_.SetConfigHubType(0);
      break;
    case kCommandHubTypeDeviceOrder:
      app_.SetConfigHubType(1);
      break;
    case kCommandHubTypeSortingBoard:
      app_.SetConfigHubType(2);
      break;
    case kCommandHubTypeSortingBoard2:
      app_.SetConfigHubType(3);
      break;
    case kCommandSetPassword:
      host_.RunSetPasswordDialog();
      break;
    case kCommandViewErrorCode: {
      // The conditional yields a temporary, which the const reference keeps alive until the end of
      // this block.
      const DocumentOpener& open = document_opener_ ? document_opener_ : OpenExistingFile;
      if (!open(app_.ProgramFolder() + kErrorCodeFile)) {
        host_.ShowMessage(kErrorCodeFail, kApplicationCaption);
      }
      break;
    }
    default:
      break;
  }
}

// Returns true when the port must be left alone, and has then already told the user. A parked
// device counts as busy too, since its old worker has not been joined. Ports count from 0 inside
// and from 1 in the message, so port 0 is shown as "Port 1".
bool COstrelDlgModel::RefuseBusyPort(uint32_t port) {
  const Port& state = ports_[port];
  const bool device_running = state.device != nullptr && state.device->IsRunning();
  if (!device_running && !StillRunning(state.worker) && state.parked.device == nullptr) {
    return false;
  }
  host_.ShowMessage("Port " + std::to_string(port + 1) + " is running: stop it first",
                    kApplicationCaption);
  return true;
}

// Routing is set for both indexes before the map is read. The buffer is local, so the callback
// must run before GetDeviceMapEx returns. The list is shown even if the map was refused, and then
// holds only zeros.
void COstrelDlgModel::ShowRawIdMap(uint32_t port, CMPDevice& device) {
  device.SetCERouter(0, kReadIdRouting);
  device.SetCERouter(1, kReadIdRouting);
  std::vector<uint8_t> buffer(kIdMapBufferSize, 0);
  device.GetDeviceMapEx(RawIdsToBuffer, buffer.data());
  host_.ShowPortList(port, buffer);
}

// Uses the port's own device if there is one, otherwise opens the drive just for this read.
void COstrelDlgModel::OnReadId() {
  const uint32_t port = popup_port_;
  if (RefuseBusyPort(port)) return;
  if (CMPDevice* device = ports_[port].device.get()) {
    ShowRawIdMap(port, *device);
    return;
  }
  ReadIdWithoutDevice(port);
}

// Each step needs the one before it: a listed drive, an open handle, an inquiry answer, a firmware
// file, then the map. The first that fails ends the read without a message.
void COstrelDlgModel::ReadIdWithoutDevice(uint32_t port) {
  station::UsbPortTable table;
  FillPortTable(&table, false);
  if (table[port].valid == 0) return;
  HANDLE drive = platform::OpenDrive(table[port].device_path.c_str());
  if (drive == nullptr) return;
  // A device of its own for this read: the port's slot stays empty.
  CMPDevice device;
  if (!device.Open(drive, m_and_h_)) return;
  ZeInquiryInfo inquiry{};
  if (device.Inquiry(&inquiry) == 0) return;
  CreateDeviceInputs inputs;
  inputs.app = &app_.Values();
  inputs.config = &app_.Config();
  inputs.program_folder = app_.ProgramFolder();
  inputs.m_and_h = m_and_h_;
  inputs.exe_disable = exe_disable_;
  inputs.setting = Snapshot();
  inputs.database = database_;
  // A look only: a drive it cannot read is passed over in silence.
  inputs.message_box = [](const std::string&) {};
  std::string firmware;
  // Only success counts here: the path found is not used afterwards, but the map is not read
  // without it.
  if (!FindFirmwareFile(inputs, &device, &inquiry, 0, &firmware)) return;
  ShowRawIdMap(port, device);
}

void COstrelDlgModel::OnReadInfo() {
  const uint32_t port = popup_port_;
  // The device is tested first, so an empty port returns in silence and the busy message appears
  // only for a port that has a device.
  if (ports_[port].device == nullptr || RefuseBusyPort(port)) return;
  host_.ShowDeviceInfo(port);
}

void COstrelDlgModel::OnReadParameter() {
  const uint32_t port = popup_port_;
  if (ports_[port].device == nullptr || RefuseBusyPort(port)) return;
  // Taken as a local copy after the busy check, so the dialog works on a record that belongs to
  // this call.
  const station::port::CPortRecord record = ports_[port].device->GetPortRecord();
  host_.ShowImParameter(port, record);
}

}  // namespace station::ui
