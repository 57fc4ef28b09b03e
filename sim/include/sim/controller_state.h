#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/api.h"

namespace sim {

// The firmware that the controller runs, which decides the command modules it offers.
enum class ControllerState : uint8_t {
  kBootCode,         // the mask boot code: no firmware loaded yet
  kExecuteFirmware,  // an execute firmware downloaded into controller memory
  kSortingFirmware,  // the sorting firmware downloaded into controller memory
  kBooted            // the firmware stored on the flash runs
};

// The word that names a state in the drive folder's files and on the tool's command line:
// "boot", "execute", "sorting", "booted".
SIM_API std::string_view ControllerStateName(ControllerState state);
SIM_API std::optional<ControllerState> ParseControllerState(std::string_view name);

}  // namespace sim
