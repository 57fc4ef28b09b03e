/*
 * Gives the viewer a folder inside a simulated station and points the process at that station.
 * PrepareStationViewer works on the disk alone: it checks the station, copies its two settings
 * files and writes the firmware. StationViewerScope::Enter then redirects the USB tree, the
 * program folder and the drive letters for as long as the object lives. The folder has to be
 * prepared first, since Enter does not fill it.
 */
#include "station_viewer.h"

#include <filesystem>

#include "platform/backend_registry.h"
#include "sim/viewer_firmware.h"

namespace viewer::program {

namespace fs = std::filesystem;

std::string StationViewerFolder(const std::string& station) {
  return (fs::path(station) / "viewer").string();
}

bool PrepareStationViewer(const std::string& station, const std::string& folder,
                          std::string* reason) {
  std::error_code error;
  // An error while looking counts as absent, so an unreadable path is refused with the same
  // reason.
  if (!fs::exists(fs::path(station) / "station.ini", error)) {
    *reason = station + " is no simulated station (no station.ini)";
    return false;
  }
  // An existing folder is no error here, which lets every start run the same steps.
  fs::create_directories(folder, error);
  if (error) {
    *reason = "cannot make the viewer's folder " + folder + ": " + error.message();
    return false;
  }
  for (const char* name : {"SETTING.SET", "FlashDatabase.ini"}) {
    const fs::path from = fs::path(station) / name;
    fs::copy_file(from, fs::path(folder) / name, fs::copy_options::overwrite_existing, error);
    if (error) {
      *reason = "cannot copy the station's " + from.string() + ": " + error.message();
      return false;
    }
  }
  return sim::WriteViewerFirmwareFiles(folder, reason);
}

bool StationViewerScope::Enter(const std::string& station, const std::string& folder,
                               std::string* reason) {
  topology_ = platform::OpenUsbTopology(std::string(platform::kSimPathPrefix) + station);
  if (topology_ == nullptr) {
    *reason = "the station's hubs cannot be read (" + station + "/station.ini)";
    return false;
  }
  // This scope is given a reference to *topology_. That member is declared first in the class, so
  // it is destroyed last, after the scopes.
  topology_scope_.emplace(*topology_);
  program_scope_.emplace(folder);
  // Starts from the folders in force and replaces only `volumes`, so the other members keep their
  // values.
  platform::DeviceFolders folders = platform::CurrentDeviceFolders();
  folders.volumes = (fs::path(station) / "volumes").string();
  std::error_code error;
  fs::create_directories(folders.volumes, error);
  letters_scope_.emplace(folders);
  return true;
}

}  // namespace viewer::program
