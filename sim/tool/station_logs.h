#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where the MP logs of a drive of a simulated station are: a station run has the device library
// beside the station's program, in the station folder, so its per-port logs go to the station's
// "log" folder, named by the port's index. The port is the drive's place in the station's hub
// order: hub by hub as station.ini lists them, port by port, as the port manager numbers the
// ports of the hubs it learned in that order (its default hub type).
namespace simdrive {

struct StationLogs {
  std::string station;  // the station folder
  std::string folder;   // <station>/log
  // The drive's port index (operator port - 1); empty for a drive on a controller's own port,
  // which the hub order does not number.
  std::optional<uint32_t> port;
};

// The station logs of the drive in `drive_folder`; empty when no station up to three folders
// above it lists the drive.
std::optional<StationLogs> FindStationLogs(const std::string& drive_folder);

}  // namespace simdrive
