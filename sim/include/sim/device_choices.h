#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/error_codes.h"
#include "sim/controller_state.h"

// What the simulated controller does where the host side leaves the device's behaviour open.
// Everything the simulator decided on its own is here, so that a test or a reader finds the
// device's side of each exchange in one place.
namespace sim::choice {

// --- Refusals ------------------------------------------------------------------------------
// A refused command completes on the transport with CHECK CONDITION and fixed-format sense data;
// no data moves. The sense is 18 bytes: response code 0x70, sense key in byte 2, additional
// length 10 in byte 7, ASC and ASCQ in bytes 12 and 13. "Invalid field in CDB" also names the
// offending block byte in the sense-key specific bytes 15..17 (SKSV and C/D set, big-endian
// field pointer), so a test can tell which check refused the block.
inline constexpr size_t kSenseLength = 18;
inline constexpr uint8_t kSenseResponseFixedCurrent = 0x70;
inline constexpr uint8_t kSenseKeyIllegalRequest = 0x05;
inline constexpr uint8_t kAdditionalSenseLength = 10;
inline constexpr uint8_t kSenseKeySpecificCommandField = 0xC0;  // SKSV | C/D
inline constexpr uint8_t kAscInvalidOperationCode = 0x20;
inline constexpr uint8_t kAscInvalidFieldInCdb = 0x24;

// Which check gives which sense code:
//   operation code other than 0xFC, or no standard command answered yet  -> 0x20
//   vendor block shorter than 16 bytes                       -> 0x24, field = the block length
//   tag not in the module list of the current state          -> 0x24, field 12
//   tag listed, but at another index than byte 1 names      -> 0x24, field 1
//   function code the module does not answer in this state  -> 0x24, field 2
//   TEPF switch value that cannot be carried out now         -> 0x24, field 11
inline constexpr size_t kFieldModuleIndex = 1;
inline constexpr size_t kFieldFunctionCode = 2;
inline constexpr size_t kFieldTepfSwitchValue = 11;
inline constexpr size_t kFieldModuleTag = 12;

// A data phase the other way round from the one the function moves (data-out to a function that
// returns data) never completes on a real bus; the host sees an I/O device error.
inline constexpr uint32_t kWrongDirectionOsError = platform::error::kIoDevice;
// The simulator cannot do its own part (state.ini cannot be written): the host sees a device that
// does not function.
inline constexpr uint32_t kSimulatorFaultOsError = platform::error::kGenFailure;

// --- Modules and functions -----------------------------------------------------------------
inline constexpr uint8_t kInquFunctionInquiry = 0;
inline constexpr uint8_t kTepfFunctionSwitch = 0;
inline constexpr uint8_t kNftlFunctionVersion = 254;

inline constexpr uint8_t kTepfRunDownloadedModule = 0;
inline constexpr uint8_t kTepfStartFlashFirmware = 1;

// The NFTL version four bytes, as the booted firmware returns them: read as a little-endian word
// the host prints it as V1.00.00.
inline constexpr std::array<uint8_t, 4> kDefaultNftlVersion = {0x01, 0x00, 0x00, 0x00};

// One module of a state's list: its tag and the function codes it answers in that state.
struct ModuleOffer {
  std::string_view tag;
  std::span<const uint8_t> functions;
};

inline constexpr uint8_t kInquFunctions[] = {kInquFunctionInquiry};
inline constexpr uint8_t kTepfFunctions[] = {kTepfFunctionSwitch};
inline constexpr uint8_t kNftlFunctions[] = {kNftlFunctionVersion};

// Boot code: the inquiry, the execute-firmware download (not answered yet) and the switch.
inline constexpr ModuleOffer kBootCodeModules[] = {
    {"INQU", kInquFunctions}, {"EXEC", {}}, {"TEPF", kTepfFunctions}};
// The firmware stored on the flash: the inquiry and the translation-layer queries.
inline constexpr ModuleOffer kBootedModules[] = {{"INQU", kInquFunctions},
                                                 {"NFTL", kNftlFunctions}};

// The module list of each state, in the order the inquiry reports it (index i = i-th entry).
// Downloaded firmwares list nothing of their own yet.
constexpr std::span<const ModuleOffer> ModulesOf(ControllerState state) {
  switch (state) {
    case ControllerState::kBootCode:
      return kBootCodeModules;
    case ControllerState::kBooted:
      return kBootedModules;
    case ControllerState::kExecuteFirmware:
    case ControllerState::kSortingFirmware:
      break;
  }
  return {};
}

// Every firmware answers the inquiry at index 0, listed or not: the host inquires before it knows
// any list, and a state with an empty list still reports N = 0.
inline constexpr ModuleOffer kInquiryEverywhere = {"INQU", kInquFunctions};
inline constexpr uint8_t kInquiryEverywhereIndex = 0;

}  // namespace sim::choice
