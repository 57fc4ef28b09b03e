#pragma once

#include <memory>
#include <string_view>

#include "platform/storage_io.h"

namespace sim::backends {

// Opens the simulated drive in a folder (the part of "sim:<folder>" after the colon).
std::unique_ptr<platform::StorageDevice> OpenSimStorageDevice(std::string_view folder,
                                                              uint32_t& os_error);

// Tells the drive in a folder of a file operation on its volume (platform/backend_registry.h):
// false with the error a host would see when a fault rule fails it or the drive has gone.
bool CheckSimFileOperation(std::string_view folder, std::string_view operation, uint32_t& os_error);

}  // namespace sim::backends
