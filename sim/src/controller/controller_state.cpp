/*
 * Translates controller states to names and back through one table, so both directions agree.
 */
#include "sim/controller_state.h"

#include <array>
#include <utility>

namespace sim {

namespace {

constexpr std::array<std::pair<ControllerState, std::string_view>, 4> kNames = {{
    {ControllerState::kBootCode, "boot"},
    {ControllerState::kExecuteFirmware, "execute"},
    {ControllerState::kSortingFirmware, "sorting"},
    {ControllerState::kBooted, "booted"},
}};

}  // namespace

std::string_view ControllerStateName(ControllerState state) {
  for (const auto& [value, name] : kNames) {
    if (value == state) return name;
  }
  // Reached only by a value outside the table; this text does not parse back to a state.
  return "unknown";
}

// The match is exact, including case.
std::optional<ControllerState> ParseControllerState(std::string_view name) {
  for (const auto& [value, known] : kNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

}  // namespace sim
