#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/api.h"
#include "sim/controller_state.h"
#include "sim/module_image.h"

namespace sim {

// How often one fault rule matched a command and how often it fired.
struct FaultCounter {
  uint32_t seen = 0;
  uint32_t fired = 0;
  bool operator==(const FaultCounter&) const = default;
};

// What the drive keeps between opens (state.ini). Counters follow the configuration's fault
// rules by position.
struct DriveState {
  ControllerState controller_state = ControllerState::kBootCode;
  std::vector<FaultCounter> faults;
  ExecuteModules execute;
  bool operator==(const DriveState&) const = default;
};

// Reads state.ini of a drive folder; false with a reason when it is missing or malformed. Reading
// needs no lock (state.ini is replaced in one rename).
SIM_API bool LoadDriveState(const std::string& folder, DriveState* state, std::string* reason);
// Writes state.ini under the drive folder's lock.
SIM_API bool SaveDriveState(const std::string& folder, const DriveState& state,
                            std::string* reason);
// Reads state.ini, lets `change` change it and writes it back, all under the drive folder's lock,
// so that concurrent changes all land. Nothing is written when `change` returns false.
SIM_API bool UpdateDriveState(const std::string& folder,
                              const std::function<bool(DriveState&, std::string*)>& change,
                              std::string* reason);

}  // namespace sim
