#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/device_folders.h"
#include "platform/program_folder.h"
#include "platform/usb_topology.h"

// The viewer on a simulated station: a folder of its own beside the station's files, as the
// viewer is a program of its own beside the station program. The station's bin/ holds the
// production firmware, which the viewer's pattern for a model would find as well, so the viewer
// gets its own bin/ with its execute firmware.
namespace viewer::program {

// The viewer's folder of a station: <station>/viewer.
std::string StationViewerFolder(const std::string& station);

// Makes `folder` a viewer's folder for the station: bin/ with the viewer's execute firmware of
// every model, and the station's SETTING.SET and FlashDatabase.ini, copied afresh at each call so
// that the viewer reads what the station holds now. False with the cause.
bool PrepareStationViewer(const std::string& station, const std::string& folder,
                          std::string* reason);

// The process pointed at a station for the viewer, while the scope lives: the station's hubs as
// the machine's USB tree, the viewer's folder as the program folder and the station's volumes/
// (made when missing) as the folder of the drive letters. The simulator's backends must be
// registered.
class StationViewerScope {
 public:
  // False with the cause when the station's hubs cannot be read.
  bool Enter(const std::string& station, const std::string& folder, std::string* reason);

 private:
  std::unique_ptr<platform::UsbTopology> topology_;
  std::optional<platform::ScopedUsbTopology> topology_scope_;
  std::optional<platform::ScopedProgramFolder> program_scope_;
  std::optional<platform::ScopedDeviceFolders> letters_scope_;
};

}  // namespace viewer::program
