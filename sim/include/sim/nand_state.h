#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/api.h"

namespace sim {

// What the flash array keeps between opens besides its pages (nand/state.ini of the drive folder).
struct NandState {
  uint32_t refused_programs = 0;  // programs the flash's rules refused
  uint8_t scramble_mode = 0;      // the last scramble set-up: its mode byte and seed
  uint16_t scramble_seed = 0;
  // Host chip enables per chip enable of the array in the geometry the drive was last set up
  // with (die interleave, device_choices.h "Addressing"): what its booted firmware addresses.
  uint32_t units = 1;
  bool operator==(const NandState&) const = default;
};

// Reads nand/state.ini of a drive folder; a folder without one gives the fresh state. False with
// a reason when the file is malformed.
SIM_API bool LoadNandState(const std::string& folder, NandState* state, std::string* reason);
// Writes nand/state.ini under the drive folder's lock.
SIM_API bool SaveNandState(const std::string& folder, const NandState& state, std::string* reason);
// Reads nand/state.ini, lets `change` change it and writes it back, all under the drive folder's
// lock, so that two handles of one drive (threads or processes) both land their changes; the
// state as written goes to `changed` when given.
SIM_API bool UpdateNandState(const std::string& folder,
                             const std::function<void(NandState&)>& change, NandState* changed,
                             std::string* reason);

}  // namespace sim
