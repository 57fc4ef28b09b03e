/*
 * Resolves the folder of a "sim:" path to its canonical form and derives from it a disk device,
 * the block image's path or the lock folder. Opening a disk goes through the storage opener first
 * and then adds the controls around its device. The two path queries look only for the drive's
 * configuration file and do not open the drive.
 */
#include <filesystem>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim_disk_device.h"
#include "sim_storage_device.h"

namespace sim::backends {

std::unique_ptr<platform::StorageDevice> OpenSimDiskDevice(std::string_view folder, bool volume,
                                                           uint32_t& os_error) {
  std::error_code failure;
  std::filesystem::path canonical = std::filesystem::canonical(std::string(folder), failure);
  if (failure) {
    os_error = platform::error::kFileNotFound;
    platform::SetLastErrorReason("no simulated drive at " + std::string(folder) + ": " +
                                 failure.message());
    return nullptr;
  }
  // A folder that exists but yields no drive fails here, with os_error as the storage opener set
  // it.
  std::unique_ptr<platform::StorageDevice> drive =
      OpenSimStorageDevice(canonical.string(), os_error);
  if (!drive) return nullptr;
  return MakeSimDiskDevice(std::move(drive), canonical.string(), volume);
}

bool SimBlockFile(std::string_view folder, std::string& path, uint32_t& os_error) {
  std::error_code failure;
  const std::filesystem::path canonical = std::filesystem::canonical(std::string(folder), failure);
  if (failure || !std::filesystem::is_regular_file(canonical / kConfigFileName, failure)) {
    os_error = platform::error::kFileNotFound;
    return false;
  }
  // The image itself is not looked for, so success does not mean that it exists.
  path = (canonical / choice::kLbaImageFileName).string();
  return true;
}

bool SimLockFolder(std::string_view folder, std::string& lock_folder, uint32_t& os_error) {
  std::error_code failure;
  const std::filesystem::path canonical = std::filesystem::canonical(std::string(folder), failure);
  if (failure || !std::filesystem::is_regular_file(canonical / kConfigFileName, failure)) {
    os_error = platform::error::kFileNotFound;
    return false;
  }
  lock_folder = canonical.string();
  return true;
}

}  // namespace sim::backends
