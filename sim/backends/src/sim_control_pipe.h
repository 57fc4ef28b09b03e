#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/backend_registry.h"

namespace sim::backends {

// The control pipe of the simulated drive in a folder: a hub's descriptor request for the drive
// on its port goes to the drive's controller as a control transfer. Null with os_error set
// (kDeviceNotConnected) when the folder holds no drive.
std::unique_ptr<platform::ControlPipe> OpenSimControlPipe(std::string_view folder,
                                                          uint32_t& os_error);

}  // namespace sim::backends
