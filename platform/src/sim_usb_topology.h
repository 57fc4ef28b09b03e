#pragma once

#include <memory>
#include <string>

#include "platform/usb_topology.h"

namespace platform {

// The simulated station in a folder (sim/station.h). Null with kPathNotFound when the folder
// holds no station.ini.
std::unique_ptr<UsbTopology> OpenSimUsbTopology(const std::string& station_folder);

}  // namespace platform
