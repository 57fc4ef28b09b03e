/*
 * Finds the station a drive folder belongs to by walking up its parents to the nearest one holding
 * a station file, then pairs that station's log folder with the drive's port index.
 */
#include "station_logs.h"

#include <filesystem>

#include "sim/station.h"

namespace simdrive {

namespace fs = std::filesystem;

namespace {

// The hub halves the port manager numbers: single hubs and the USB 3.0 half of a hub of two.
bool NumberedHub(const sim::StationHub& hub) {
  return hub.peer.empty() || hub.bcd_usb >= 0x0300;
}

// Adds up the ports of the numbered hubs listed before the drive's own: port 2 on a hub that
// follows one of 4 ports gives 4 + 2 - 1 = 5.
std::optional<uint32_t> PortIndex(const sim::Station& station, const sim::StationDrive& drive) {
  uint32_t before = 0;
  for (const sim::StationHub& hub : station.hubs) {
    if (!NumberedHub(hub)) continue;
    if (hub.name == drive.hub) return before + drive.port - 1;
    before += hub.ports;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StationLogs> FindStationLogs(const std::string& drive_folder) {
  std::error_code error;
  const fs::path drive = fs::weakly_canonical(drive_folder, error);
  if (error) return std::nullopt;
  fs::path folder = drive.parent_path();
  for (int level = 0; level < 3 && !folder.empty(); ++level, folder = folder.parent_path()) {
    if (!fs::exists(folder / sim::kStationFileName, error)) continue;
    sim::Station station;
    std::string reason;
    if (!sim::LoadStation(folder.string(), &station, &reason)) return std::nullopt;
    for (const sim::StationDrive& entry : station.drives) {
      // Both sides are canonical, so a relative or linked path to the same folder still matches.
      if (fs::weakly_canonical(sim::StationDriveFolder(folder.string(), entry), error) != drive) {
        continue;
      }
      return StationLogs{folder.string(), (folder / "log").string(), PortIndex(station, entry)};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace simdrive
