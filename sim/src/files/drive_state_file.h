#pragma once

#include <string>

#include "sim/drive_state.h"

namespace sim {

// Writes state.ini for a caller that holds the drive folder's lock already (folder_lock.h).
bool WriteDriveState(const std::string& folder, const DriveState& state, std::string* reason);

}  // namespace sim
