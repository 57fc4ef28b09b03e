#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/storage_io.h"

namespace sim::backends {

// Opens the simulated drive in a folder as a drive with volume and disk controls. `volume` tells
// a volume handle (opened by drive letter) from a whole-drive handle. Null with os_error set when
// the folder holds no drive.
std::unique_ptr<platform::StorageDevice> OpenSimDiskDevice(std::string_view folder, bool volume,
                                                           uint32_t& os_error);

// The file of the drive's logical blocks (lba.img of its folder); false when the folder holds no
// drive.
bool SimBlockFile(std::string_view folder, std::string& path, uint32_t& os_error);

// The drive's own folder, canonical, where its production lock lives; false when the folder
// holds no drive.
bool SimLockFolder(std::string_view folder, std::string& lock_folder, uint32_t& os_error);

// The controls around a simulated drive's pass-through device, opened on its canonical folder.
std::unique_ptr<platform::StorageDevice> MakeSimDiskDevice(
    std::unique_ptr<platform::StorageDevice> drive, std::string canonical_folder, bool volume);

}  // namespace sim::backends
