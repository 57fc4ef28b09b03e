#pragma once

#include <string>

// A drive that leaves its port on its own (a fault rule) knows only its folder: the station that
// lists it is found from there.
namespace sim {

// Marks the drive of `drive_folder` unplugged in the station that lists it: the station folder
// is looked for among the drive folder's parents (a station keeps its drives below it). True
// when no station lists the drive, or it is unplugged already.
bool LeaveStationPort(const std::string& drive_folder, std::string* reason);

}  // namespace sim
