#include "station_removal.h"

#include <filesystem>

#include "sim/station.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Stations made by the tool keep their drives in drives/<name>; a few more levels allow for
// stations laid out by hand.
constexpr int kParentsSearched = 4;

}  // namespace

bool LeaveStationPort(const std::string& drive_folder, std::string* reason) {
  std::error_code error;
  const fs::path drive = fs::weakly_canonical(drive_folder, error);
  if (error) return true;
  fs::path folder = drive.parent_path();
  for (int level = 0; level < kParentsSearched && !folder.empty(); ++level) {
    if (fs::exists(folder / kStationFileName, error)) {
      bool listed = false;
      const bool written = UpdateStation(
          folder.string(),
          [&](Station& station, std::string*) {
            for (StationDrive& entry : station.drives) {
              std::error_code failure;
              const fs::path entry_folder =
                  fs::weakly_canonical(StationDriveFolder(folder.string(), entry), failure);
              if (entry.plugged && !failure && entry_folder == drive) {
                entry.plugged = false;
                listed = true;
              }
            }
            return listed;  // not listed here, or unplugged already: nothing to write
          },
          reason);
      return written || !listed;
    }
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return true;
}

}  // namespace sim
