#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/port/mp_device.h"
#include "station/settings/production_setting.h"

// What the dialog tells the test handler about its ports: the result of a test (one four-character
// code per port) and the answer to a start-test command. Pure functions over what the ports hold.
namespace station::ui {

// The link the station runs for its test handler, chosen by VendorIndex.
enum class HandlerFamily { kNone, kHT3312, kHT3309, kEmax, kEmaxSorting };

// Who builds a result: a result poll (by its timer) or a stop test / time-out of a link.
enum class HandlerSender {
  kPoll100,  // HT3312 under VendorIndex 6
  kPoll101,  // HT3312
  kPoll102,  // HT3309
  kPoll103,  // EMAX
  kPoll104,  // EMAX sorting
  kEmaxSortingStop,
  kEmaxStop,
  kHT3312TimeOut,
  kHT3309TimeOut,
};

// At most this many ports take part in a handler test.
inline constexpr uint32_t kHandlerPortLimit = 16;

// One port as a result sees it.
struct HandlerPort {
  bool has_device = false;
  station::port::PortState state = station::port::PortState::kIdle;
  bool selected = true;
  uint32_t error_number = 0;  // display number of a failed run
  uint8_t capacity_bin = 0;
  uint8_t grade[2] = {0, 0};  // the run's two grade bytes
};

// The code of one port. A port whose device never ran gets the sender's no-device code, so an
// untested drive never reads as passed.
std::string HandlerResultCode(HandlerSender sender, const HandlerPort& port,
                              const station::CProductionSetting& setting);
// The codes of the first min(count, 16) ports, one blank between them.
std::string HandlerResultText(HandlerSender sender, const std::vector<HandlerPort>& ports,
                              uint32_t count, const station::CProductionSetting& setting);
// Whether the sender asks a port still running to stop (stop tests and time-outs).
bool HandlerSenderStopsRunning(HandlerSender sender);
// Whether the sender reads the port's last error (it is cleared after).
bool HandlerSenderReadsError(HandlerSender sender, const HandlerPort& port);
// Whether the sender asks this port to stop: it is still running at a stop test or time-out.
bool HandlerSenderStopsPort(HandlerSender sender, const HandlerPort& port);

// Whether port p takes part in a start test's parameter ('1' at p; beyond its end '0').
bool HandlerPortSelected(const std::string& parameter, uint32_t port);
// The EMAX answer to a start test: per port of the first min(length, 16), '0' selected and
// running, '1' selected with a device, else '2'.
std::string HandlerStartResponse(const std::string& parameter,
                                 const std::vector<HandlerPort>& ports);

}  // namespace station::ui
