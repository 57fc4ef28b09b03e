#pragma once

#include <string>

// The station's lock: one production run on a station at a time, whichever program runs it (the
// operator window, whose single-instance lock it is, or the command-line runner). On a real
// machine it lives in the machine's shared folder; a simulated station keeps it in a folder of
// its own, so that stations side by side do not exclude each other.
namespace station {

inline constexpr const char* kStationLockName = "ZEWKOstrel";
// The folder of a simulated station's locks, in the station's folder.
inline constexpr const char* kStationLockFolder = "locks";

// What a run that finds the station held says, with the holder as the lock names it.
inline std::string StationInUseText(const std::string& holder) {
  return "the station is in use by another run: " + holder;
}

// What a port whose drive another run produces says.
inline std::string DriveInUseText(const std::string& holder) {
  return "the drive is in use by another run: " + holder;
}

}  // namespace station
