#pragma once

#include <memory>
#include <string>

#include "platform/usb_topology.h"

namespace sim::backends {

// The simulated station in a folder (sim/station.h). Null with the last error kPathNotFound when the folder
// holds no station.ini.
std::unique_ptr<platform::UsbTopology> OpenSimUsbTopology(const std::string& station_folder);

}  // namespace sim::backends
