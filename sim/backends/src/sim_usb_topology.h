#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/drive_config.h"
#include "sim/station.h"

#include "platform/usb_topology.h"

namespace sim::backends {

// The simulated station in a folder (sim/station.h). Null with the last error kPathNotFound when
// the folder holds no station.ini.
std::unique_ptr<platform::UsbTopology> OpenSimUsbTopology(const std::string& station_folder);

// How the topology reads the station's files; a test counts the reads through it.
struct StationFiles {
  std::function<bool(const std::string&, sim::Station*, std::string*)> load_station =
      &sim::LoadStation;
  std::function<bool(const std::string&, sim::DriveConfig*, std::string*)> load_drive_config =
      &sim::LoadDriveConfig;
};
std::unique_ptr<platform::UsbTopology> OpenSimUsbTopology(const std::string& station_folder,
                                                          StationFiles files);

}  // namespace sim::backends
