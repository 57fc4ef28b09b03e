#pragma once

#include <memory>
#include <string_view>

#include "platform/storage_io.h"

namespace sim::backends {

// Opens the simulated drive in a folder (the part of "sim:<folder>" after the colon).
std::unique_ptr<platform::StorageDevice> OpenSimStorageDevice(std::string_view folder,
                                                              uint32_t& os_error);

}  // namespace sim::backends
