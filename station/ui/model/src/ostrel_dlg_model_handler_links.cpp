// The station's test-handler links behind the dialog's IHandlerLink: the family's link object
// over the transport VendorIndex chooses.
#include "station/handler/emax_handler.h"
#include "station/handler/handler_transport.h"
#include "station/handler/ht3309_handler.h"
#include "station/handler/ht3312_handler.h"
#include "station/ui/handler_link.h"

namespace station::ui {

namespace {

using station::handler::CHandlerLink;

// Holds a link object for each family but works with the one family_ selects. The vendor index
// given to Connect chooses the transport beneath it, and the event callback is passed straight to
// the selected object.
class StationHandlerLink final : public IHandlerLink {
 public:
  explicit StationHandlerLink(HandlerFamily family) : family_(family) {}
  ~StationHandlerLink() override { Close(); }

  // The link object gets its I/O before the transport connects, and the callback only after
  // success. A vendor index without a case keeps kLinkRefused and so takes the failure path.
  bool Connect(int32_t vendor_index, const HandlerSetting& setting, HandlerEventCallback notify,
               void* user) override {
    const uint16_t port = static_cast<uint16_t>(setting.port);
    brisa::LinkState state = brisa::kLinkRefused;
    // 16 belongs to the HT3309 family but runs over serial, so Active() gives ht3309_ there; it is
    // also the only vendor to pass true to ConnectSerial.
    switch (vendor_index) {
      case 9:
      case 19:
      case 16:
        Active().SetLinkIO(transport_.SerialLink());
        state = transport_.ConnectSerial(setting.rs232.c_str(), vendor_index == 16);
        break;
      case 6:
      case 20:
        Active().SetLinkIO(transport_.TcpLink());
        state = transport_.ConnectClient(setting.ip.c_str(), port);
        break;
      case 8:
        // Vendor 8 listens for its peer, so this link needs the server object for accepting
        // besides the data link.
        ht3309_.SetLinkIO(transport_.TcpLink());
        ht3309_.SetAcceptIO(transport_.Server());
        state = transport_.ListenAndConnect(setting.ip.c_str(), port);
        break;
      default:
        break;
    }
    // Closing here releases whatever a failed attempt had opened, so the next Connect starts from
    // a closed transport.
    if (state != brisa::kLinkDone) {
      transport_.Close();
      return false;
    }
    Active().SetNotify(notify, user);
    return true;
  }

  void Close() override { transport_.Close(); }

  std::string StartTestParam() override { return Active().GetStartTestParam(); }

  // Families without a download give an empty name, which HandlerDownload treats as a failure.
  std::string DownloadName() override {
    switch (family_) {
      case HandlerFamily::kEmax:
        return emax_.GetDownloadIniName();
      case HandlerFamily::kEmaxSorting:
        return sorting_.GetDownloadIniName();
      case HandlerFamily::kHT3309:
        return ht3309_.GetDownloadName();
      default:
        return std::string();
    }
  }

  // HT3312 reports its results through SendStartDone, unlike the other families.
  void SendTestDone(const std::string& results) override {
    switch (family_) {
      case HandlerFamily::kEmax:
        emax_.SendTestDone(results.c_str());
        break;
      case HandlerFamily::kEmaxSorting:
        sorting_.SendTestDone(results.c_str());
        break;
      case HandlerFamily::kHT3309:
        ht3309_.SendTestDone(results.c_str());
        break;
      case HandlerFamily::kHT3312:
        ht3312_.SendStartDone(results.c_str());
        break;
      case HandlerFamily::kNone:
        break;
    }
  }

  // Other families ignore this call; HandlerStartTest makes it for kEmax only.
  void SendStartTestRes(const std::string& text) override {
    if (family_ == HandlerFamily::kEmax) emax_.SendStartTestRes(text.c_str());
  }

  void SendDownloadAnswer(bool ok) override {
    switch (family_) {
      case HandlerFamily::kEmax:
        emax_.SendDownloadIniDone(ok);
        break;
      case HandlerFamily::kEmaxSorting:
        sorting_.SendDownloadIniDone(ok);
        break;
      // HT3309 has separate messages for success and failure where the EMAX families take a flag.
      case HandlerFamily::kHT3309:
        if (ok) {
          ht3309_.SendDownloadOK();
        } else {
          ht3309_.SendDownloadFAIL();
        }
        break;
      default:
        break;
    }
  }

  // Does nothing for the EMAX families, whose events include no hub reset.
  void SendResetHubAck() override {
    if (family_ == HandlerFamily::kHT3309) ht3309_.SendResetHubAck();
    if (family_ == HandlerFamily::kHT3312) ht3312_.SendResetHubAck();
  }

  void SendTestOK() override {
    if (family_ == HandlerFamily::kHT3312) ht3312_.SendTestOK();
  }

 private:
  // The default stands for kHT3312: MakeStationHandlerLink refuses kNone, so it does not reach
  // this switch. A new family needs a case here, or it would silently use ht3312_.
  CHandlerLink& Active() {
    switch (family_) {
      case HandlerFamily::kEmax:
        return emax_;
      case HandlerFamily::kEmaxSorting:
        return sorting_;
      case HandlerFamily::kHT3309:
        return ht3309_;
      default:
        return ht3312_;
    }
  }

  // Fixed at construction; Connect takes the vendor index separately, so the two must agree, as
  // they do when the family comes from HandlerFamilyOf.
  HandlerFamily family_;
  station::handler::CEmaxHandler emax_;
  station::handler::CEmaxSortingHandler sorting_;
  station::handler::CHT3309Handler ht3309_;
  station::handler::CHT3312Handler ht3312_;
  // Last: it goes first, its I/O threads ended before the link objects they call.
  station::handler::CHandlerTransport transport_;
};

}  // namespace

// Returns null for kNone, so callers have to test the pointer, as ConnectHandler does.
std::unique_ptr<IHandlerLink> MakeStationHandlerLink(HandlerFamily family) {
  if (family == HandlerFamily::kNone) return nullptr;
  return std::make_unique<StationHandlerLink>(family);
}

}  // namespace station::ui
