#pragma once

#include <string>

#include "sim/api.h"

namespace sim {

// Takes the power from the drive in a folder and gives it back, as a hub restart or a port reset
// does: the controller comes back in its boot code, in every handle open on the folder and in
// state.ini. False with a reason when the folder holds no drive or its state cannot be written.
SIM_API bool PowerCycleDrive(const std::string& folder, std::string* reason);

}  // namespace sim
