// What a test-handler link's event does to the ports: start test, result polls, stop test and
// time-out, LAN test, close, hub reset and setting download.
#include <filesystem>

#include "station/handler/emax_handler.h"
#include "station/handler/ht3309_handler.h"
#include "station/handler/ht3312_handler.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

using station::port::CMPDevice;

namespace {

using station::handler::CEmaxFamilyHandler;
using station::handler::CHT3309Handler;
using station::handler::CHT3312Handler;
using station::handler::kEventDisconnected;

// Vendor 6 alone has a poll timer of its own; the family's other vendor, 20, uses
// kTimerHT3312Poll.
constexpr int32_t kVendorHT3312Poll6 = 6;

}  // namespace

// The timer id also decides the sender later: OnHandlerPoll turns kTimerHT3312Poll6 into kPoll100
// and kTimerHT3312Poll into kPoll101, and these format error numbers differently. kNone has no
// timer and gives 0.
uint32_t COstrelDlgModel::HandlerPollTimer(HandlerFamily family) const {
  switch (family) {
    case HandlerFamily::kHT3312:
      return app_.Values().VendorIndex == kVendorHT3312Poll6 ? kTimerHT3312Poll6 : kTimerHT3312Poll;
    case HandlerFamily::kHT3309:
      return kTimerHT3309Poll;
    case HandlerFamily::kEmax:
      return kTimerEmaxPoll;
    case HandlerFamily::kEmaxSorting:
      return kTimerEmaxSortingPoll;
    case HandlerFamily::kNone:
      break;
  }
  return 0;
}

// Also true when no port has a device, so a handler test without devices ends at its first poll.
bool COstrelDlgModel::NoPortRunning() const {
  for (const Port& port : ports_) {
    if (port.device != nullptr && port.device->IsRunning()) return false;
  }
  return true;
}

void COstrelDlgModel::OnHT3312Event(int event) {
  switch (event) {
    case kEventDisconnected:
      HandlerLinkLost();
      break;
    case CHT3312Handler::kEventStartTest:
      HandlerStartTest(HandlerFamily::kHT3312, &ht_busy_);
      break;
    case CHT3312Handler::kEventLanTest:
      // The hub list is refreshed before the ports are rescanned, and the handler gets its answer
      // only after both have returned.
      hubs_.Refresh();
      OnRescanPorts();
      if (handler_ != nullptr) handler_->SendTestOK();
      break;
    case CHT3312Handler::kEventTimeOut:
      // The timer is looked up because this family has two; the other families name their single
      // timer directly.
      HandlerTestEnd(HandlerSender::kHT3312TimeOut, HandlerPollTimer(HandlerFamily::kHT3312), true);
      break;
    case CHT3312Handler::kEventCloseAp:
      // Closing is posted as an event of its own, so the window is not closed from inside this
      // handler.
      host_.Post({DialogEvent::Kind::kCloseWindow, 0, 0});
      break;
    case CHT3312Handler::kEventResetHub:
      // The acknowledgement follows the return of RestartHubs.
      hubs_.RestartHubs();
      if (handler_ != nullptr) handler_->SendResetHubAck();
      break;
    default:
      break;
  }
}

void COstrelDlgModel::OnHT3309Event(int event) {
  switch (event) {
    case kEventDisconnected:
      HandlerLinkLost();
      break;
    case CHT3309Handler::kEventAutoDownload:
      HandlerDownload();
      break;
    case CHT3309Handler::kEventStartTest:
      // Shares ht_busy_ with the HT3312 family, whereas the EMAX and EMAX-sorting families have a
      // flag each.
      HandlerStartTest(HandlerFamily::kHT3309, &ht_busy_);
      break;
    case CHT3309Handler::kEventTimeOut:
      HandlerTestEnd(HandlerSender::kHT3309TimeOut, kTimerHT3309Poll, true);
      break;
    case CHT3309Handler::kEventResetHub:
      hubs_.RestartHubs();
      if (handler_ != nullptr) handler_->SendResetHubAck();
      break;
    default:
      break;
  }
}

void COstrelDlgModel::OnEmaxEvent(int event) {
  switch (event) {
    case kEventDisconnected:
      HandlerLinkLost();
      break;
    case CEmaxFamilyHandler::kEventStartTest:
      HandlerStartTest(HandlerFamily::kEmax, &emax_busy_);
      break;
    case CEmaxFamilyHandler::kEventDownloadIni:
      HandlerDownload();
      break;
    case CEmaxFamilyHandler::kEventStopTest:
      HandlerTestEnd(HandlerSender::kEmaxStop, kTimerEmaxPoll, true);
      break;
    default:
      break;
  }
}

void COstrelDlgModel::OnEmaxSortingEvent(int event) {
  switch (event) {
    case kEventDisconnected:
      HandlerLinkLost();
      break;
    case CEmaxFamilyHandler::kEventStartTest:
      HandlerStartTest(HandlerFamily::kEmaxSorting, &emax_sorting_busy_);
      break;
    case CEmaxFamilyHandler::kEventDownloadIni:
      HandlerDownload();
      break;
    case CEmaxFamilyHandler::kEventStopTest:
      HandlerTestEnd(HandlerSender::kEmaxSortingStop, kTimerEmaxSortingPoll, true);
      break;
    default:
      break;
  }
}

// Changes only the link and its flags. The object is kept for ConnectHandler to reuse, and
// handler_test_running_ and the poll timer are left alone, so a test in progress still runs to its
// end in OnHandlerPoll.
void COstrelDlgModel::HandlerLinkLost() {
  if (handler_ != nullptr) handler_->Close();
  handler_connected_ = false;
  host_.SetHandlerConnected(false);
}

// Two guards keep starts from overlapping: busy covers the time spent in this method,
// handler_test_running_ the time from here until SendHandlerResult clears it. The parameter holds
// one character per port: "101" selects the first and third port, and ports beyond its end count
// as not selected.
void COstrelDlgModel::HandlerStartTest(HandlerFamily family, uint8_t* busy) {
  if (*busy != 0 || handler_test_running_ || handler_ == nullptr) return;
  *busy = 1;
  const std::string parameter = handler_->StartTestParam();
  if (parameter.empty()) {
    *busy = 0;
    return;
  }
  // Kept until the test ends, as it fixes how many codes the result text holds: three for "101".
  handler_port_count_ = static_cast<uint32_t>(parameter.size());
  std::vector<HandlerPort> ports(kPortCount);
  for (uint32_t p = 0; p < kPortCount; ++p) {
    CMPDevice* device = ports_[p].device.get();
    if (device == nullptr) continue;
    device->SetHandlerSelected(HandlerPortSelected(parameter, p) ? 1 : 0);
    ports[p].has_device = true;
    ports[p].state = device->GetState();
  }
  // Answered before OnStart, with the states read above, so a port shown as running was already
  // running before this request.
  if (family == HandlerFamily::kEmax) {
    handler_->SendStartTestRes(HandlerStartResponse(parameter, ports));
  }
  // Auto-detect pauses during the test. HandlerTestEnd arms it again, as does OnHandlerPoll for
  // the timers other than kTimerHT3309Poll.
  if (app_.Values().AutoDetect != 0) host_.KillTimer(kTimerAutoDetect);
  handler_test_running_ = false;
  OnStart();
  // Must be up before the poll timer is set: OnHandlerPoll kills its timer and sends nothing while
  // the flag is down.
  handler_test_running_ = true;
  *busy = 0;
  host_.SetTimer(HandlerPollTimer(family), kHandlerPollMs);
}

// While a port still runs, a tick changes nothing and the timer goes on. Once all have ended the
// timer is killed first, so one left over from a finished test removes itself.
void COstrelDlgModel::OnHandlerPoll(uint32_t timer) {
  if (!NoPortRunning()) return;
  host_.KillTimer(timer);
  if (!handler_test_running_) return;
  // The initial value stands for kTimerHT3312Poll, which has no case below.
  HandlerSender sender = HandlerSender::kPoll101;
  switch (timer) {
    case kTimerHT3312Poll6:
      sender = HandlerSender::kPoll100;
      break;
    case kTimerHT3309Poll:
      sender = HandlerSender::kPoll102;
      break;
    case kTimerEmaxPoll:
      sender = HandlerSender::kPoll103;
      break;
    case kTimerEmaxSortingPoll:
      sender = HandlerSender::kPoll104;
      break;
    default:
      break;
  }
  SendHandlerResult(sender);
  // The HT3309 poll leaves auto-detect paused.
  if (timer != kTimerHT3309Poll && app_.Values().AutoDetect != 0) {
    // The 64-bit factor keeps the product from being computed in 32 bits: 30 seconds give 30000
    // ms, and large settings do not wrap.
    ArmAutoTimer(host_, kTimerAutoDetect, uint64_t{1000} * app_.Values().AutoDetectSec);
  }
}

// Ends a test at the handler's request without waiting for the ports. The flag check lets only one
// of this and the poll send the results: whichever comes second finds it cleared.
void COstrelDlgModel::HandlerTestEnd(HandlerSender sender, uint32_t timer, bool rearm_auto_detect) {
  if (!handler_test_running_) return;
  host_.KillTimer(timer);
  SendHandlerResult(sender);
  if (rearm_auto_detect && app_.Values().AutoDetect != 0) {
    ArmAutoTimer(host_, kTimerAutoDetect, uint64_t{1000} * app_.Values().AutoDetectSec);
  }
}

// Takes a snapshot of each port, builds the text from it, then ends the test. The loop indexes
// ports_ and slots_ up to count, so kHandlerPortLimit must not exceed kPortCount.
void COstrelDlgModel::SendHandlerResult(HandlerSender sender) {
  std::vector<HandlerPort> ports(kPortCount);
  const uint32_t count = std::min(handler_port_count_, kHandlerPortLimit);
  for (uint32_t p = 0; p < count; ++p) {
    CMPDevice* device = ports_[p].device.get();
    if (device == nullptr) continue;
    HandlerPort& port = ports[p];
    port.has_device = true;
    port.state = device->GetState();
    port.selected = device->IsHandlerSelected() != 0;
    port.capacity_bin = device->GetPortRecord().capacity_bin;
    {
      // The grades are shared under the slot's lock, which is held just long enough to copy the
      // two values.
      const std::lock_guard<std::mutex> held(slots_[p].lock);
      port.grade[0] = slots_[p].grade[0];
      port.grade[1] = slots_[p].grade[1];
    }
    // The number is copied before the device's error is reset, so the text below still reports it.
    if (HandlerSenderReadsError(sender, port)) {
      port.error_number = device->GetErrorNumber();
      device->SetLastError(0);
    }
    // Only a request: the snapshot keeps the state kRunning, and that is what gives this port a
    // stop code in the text.
    if (HandlerSenderStopsPort(sender, port)) device->RequestStop();
  }
  const std::string results = HandlerResultText(sender, ports, handler_port_count_, setting_);
  if (handler_ != nullptr) handler_->SendTestDone(results);
  // Undoes the selection made by HandlerStartTest. It must follow the snapshot loop, which still
  // reads the selection.
  for (const Port& state : ports_) {
    if (state.device != nullptr) state.device->SetHandlerSelected(1);
  }
  handler_test_running_ = false;
}

void COstrelDlgModel::HandlerDownload() {
  if (handler_ == nullptr) return;
  const std::string name = handler_->DownloadName();
  // Stays false for an empty name, a missing file, or a failed load or save; each of these is
  // answered as a failure.
  bool ok = false;
  if (!name.empty()) {
    // A relative name is the program folder's, as the handler setting file's.
    std::string path =
        std::filesystem::path(name).is_absolute() ? name : app_.ProgramFolder() + name;
    std::error_code error;
    // Loaded into a record of its own and saved back before the station takes it: a failure
    // leaves the settings and the current file as they were.
    station::CProductionSetting loaded;
    if (std::filesystem::is_regular_file(path, error) &&
        loaded.Load(path, app_.Values().VendorIndex) == 1 && loaded.Save(path) == 1) {
      app_.SetSettingFilePath(path);
      ReplaceSetting(loaded);
      UpdateSettingSummary();
      ok = true;
    }
  }
  handler_->SendDownloadAnswer(ok);
}

}  // namespace station::ui
