// The result codes the dialog sends the test handler and the answer to its start test.
#include <cstdio>

#include "station/settings/setting_texts.h"
#include "station/ui/handler_results.h"

namespace station::ui {

using station::port::PortState;

namespace {

// The fixed codes are four characters long, the width to which the number formats below pad.
// HandlerResultText joins them with single spaces.
constexpr const char* kCodeNoDevice = "9900";
constexpr const char* kCodeUnsupportedSorting = "9700";
constexpr const char* kCodePassed = "9001";
constexpr const char* kCodeTimeOutPassed = "0000";
constexpr const char* kCodeStopped = "9800";
constexpr const char* kCodeHT3312Stopped = "02FF";
constexpr int kCapacityBinBase = 9000;

// The format must take exactly one unsigned value. Sixteen bytes hold a letter, the ten digits of
// the largest 32-bit number and the terminator.
std::string Formatted(const char* format, uint32_t value) {
  char text[16] = {};
  std::snprintf(text, sizeof text, format, value);
  return text;
}

bool IsSortingSender(HandlerSender sender) {
  return sender == HandlerSender::kPoll104 || sender == HandlerSender::kEmaxSortingStop;
}

// The EMAX and EMAX-sorting senders answer for every port the parameter named or not.
bool TestsSelection(HandlerSender sender) {
  switch (sender) {
    case HandlerSender::kPoll100:
    case HandlerSender::kPoll101:
    case HandlerSender::kPoll102:
    case HandlerSender::kHT3312TimeOut:
    case HandlerSender::kHT3309TimeOut:
      return true;
    default:
      return false;
  }
}

// kEmaxStop gives "0000" here, the same text the time-out senders use for a passed port.
const char* NoDeviceCode(HandlerSender sender) {
  return sender == HandlerSender::kEmaxStop ? kCodeTimeOutPassed : kCodeNoDevice;
}

// Error 255 is sent as "00FF" by these senders and as "0255" by the others.
bool ErrorInHex(HandlerSender sender) {
  return sender == HandlerSender::kPoll100 || sender == HandlerSender::kHT3312TimeOut ||
         sender == HandlerSender::kHT3309TimeOut;
}

// Graded codes need CapacitySetting 1, FormatLevel other than 2 and SortingOnly other than 1;
// otherwise a pass is plain "9001". The letters are tried in order, so G wins over P and P over A.
// With bin 12 a grade containing G gives "G012", while one with A and N but neither G nor P gives
// "0012".
std::string SortingPassedCode(const HandlerPort& port, const station::CProductionSetting& setting) {
  if (setting.FormatLevel == 2 || setting.SortingOnly == 1 || setting.CapacitySetting != 1) {
    return kCodePassed;
  }
  const std::string grade = station::FormatSummaryText(port.grade[0], port.grade[1]);
  const auto has = [&](char letter) { return grade.find(letter) != std::string::npos; };
  if (has('G')) return Formatted("G%03u", port.capacity_bin);
  if (has('P')) return Formatted("P%03u", port.capacity_bin);
  if (has('A') && !has('N')) return Formatted("A%03u", port.capacity_bin);
  return Formatted("%04u", port.capacity_bin);
}

std::string PassedCode(HandlerSender sender, const HandlerPort& port,
                       const station::CProductionSetting& setting) {
  switch (sender) {
    case HandlerSender::kPoll104:
    case HandlerSender::kEmaxSortingStop:
      return SortingPassedCode(port, setting);
    case HandlerSender::kEmaxStop:
      return kCodePassed;
    case HandlerSender::kHT3312TimeOut:
    case HandlerSender::kHT3309TimeOut:
      return kCodeTimeOutPassed;
    default:
      // Bin 12 becomes "9012". Bin 1 becomes "9001", the same text as a pass without capacity
      // bins.
      return setting.CapacitySetting == 1
                 ? Formatted("%04u", kCapacityBinBase + uint32_t{port.capacity_bin})
                 : kCodePassed;
  }
}

}  // namespace

// These senders end a test early. The poll senders are missing because OnHandlerPoll sends only
// when no port runs.
bool HandlerSenderStopsRunning(HandlerSender sender) {
  return sender == HandlerSender::kEmaxSortingStop || sender == HandlerSender::kEmaxStop ||
         sender == HandlerSender::kHT3312TimeOut || sender == HandlerSender::kHT3309TimeOut;
}

// SendHandlerResult uses this to decide whose error to fetch and reset. Senders that do not test
// the selection read it from unselected ports too.
bool HandlerSenderReadsError(HandlerSender sender, const HandlerPort& port) {
  return port.has_device && (port.selected || !TestsSelection(sender)) &&
         port.state == PortState::kFailed;
}

// Used both to request the stop and to choose the code, so a stop code is reported for just those
// ports that were asked to stop.
bool HandlerSenderStopsPort(HandlerSender sender, const HandlerPort& port) {
  return HandlerSenderStopsRunning(sender) && port.has_device &&
         (port.selected || !TestsSelection(sender)) && port.state == PortState::kRunning;
}

std::string HandlerResultCode(HandlerSender sender, const HandlerPort& port,
                              const station::CProductionSetting& setting) {
  if (!port.has_device) return NoDeviceCode(sender);
  // To a sender that tests the selection, an unselected port looks the same as one without a
  // device.
  if (TestsSelection(sender) && !port.selected) return kCodeNoDevice;
  switch (port.state) {
    case PortState::kRunning:
      if (!HandlerSenderStopsPort(sender, port)) break;
      return sender == HandlerSender::kHT3312TimeOut ? kCodeHT3312Stopped : kCodeStopped;
    case PortState::kPassed:
      return PassedCode(sender, port, setting);
    case PortState::kFailed:
      return Formatted(ErrorInHex(sender) ? "%04X" : "%04u", port.error_number);
    case PortState::kUnsupported:
      if (IsSortingSender(sender)) return kCodeUnsupportedSorting;
      break;
    case PortState::kIdle:
      break;
  }
  // Reached by idle ports, by running ports the sender does not stop, and by unsupported ones
  // outside the sorting senders.
  return NoDeviceCode(sender);
}

// The count comes from the start parameter, not from the vector; positions past the vector's end
// use a default port. For kPoll101 with no capacity bins, a selected passed port, an empty one and
// a selected one failed with error 12 give "9001 9900 0012".
std::string HandlerResultText(HandlerSender sender, const std::vector<HandlerPort>& ports,
                              uint32_t count, const station::CProductionSetting& setting) {
  std::string text;
  const HandlerPort none;
  for (uint32_t p = 0; p < count && p < kHandlerPortLimit; ++p) {
    if (p != 0) text += ' ';
    text += HandlerResultCode(sender, p < ports.size() ? ports[p] : none, setting);
  }
  return text;
}

// A port beyond the end of the parameter is not selected, so short parameters need no padding.
bool HandlerPortSelected(const std::string& parameter, uint32_t port) {
  return port < parameter.size() && parameter[port] == '1';
}

// One character per port without separators: '0' selected but already running, '1' selected and
// not running, '2' not selected or no device. Parameter "110" with the first port running and the
// second idle gives "012".
std::string HandlerStartResponse(const std::string& parameter,
                                 const std::vector<HandlerPort>& ports) {
  std::string text;
  for (uint32_t p = 0; p < parameter.size() && p < kHandlerPortLimit; ++p) {
    const bool device = p < ports.size() && ports[p].has_device;
    if (HandlerPortSelected(parameter, p) && device) {
      text += ports[p].state == PortState::kRunning ? '0' : '1';
    } else {
      text += '2';
    }
  }
  return text;
}

}  // namespace station::ui
