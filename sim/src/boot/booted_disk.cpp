#include "sim/booted_disk.h"

#include <filesystem>
#include <optional>

#include "booted_capacity.h"
#include "lba_image.h"
#include "sim/device_choices.h"
#include "sim/drive_state.h"

namespace sim {

BootedDisk DescribeBootedDisk(const std::string& folder, const DriveConfig& config) {
  BootedDisk disk;
  // The size is the simulator's own rule; only its source is told here.
  disk.sectors = boot::BootedSectors(folder, config);
  const std::string lba = "drive.ini's lba_sectors";
  if (config.firmware_on_flash) {
    disk.source = lba + " (the firmware on the flash sizes the disk)";
    return disk;
  }
  const std::optional<uint32_t> captured = boot::CapturedCapacity(folder);
  const std::string file =
      std::string(choice::kNandFolderName) + "/" + std::string(choice::kBootEccBlockFileName);
  if (!captured) {
    disk.source = lba + " (no production run has sent an ECC block)";
  } else if (*captured == disk.sectors) {
    disk.source = "the ECC block of the last production run (" + file + ")";
  } else if (disk.sectors == config.lba_sectors) {
    disk.source = lba + " (the ECC block's capacity of " + std::to_string(*captured) +
                  " blocks in " + file + " is not taken)";
  } else {
    disk.source = "the simulator's bound on the ECC block's capacity of " +
                  std::to_string(*captured) + " blocks (" + file + ")";
  }
  return disk;
}

bool ReadCapacityOf(const std::string& folder, uint32_t* blocks, std::string* reason) {
  // Read from the drive's files as the drive's own answer is made (the booted size and the
  // partition manager's kept list), without opening its controller: asking it would add a line to
  // its trace and a count to its fault rules, and an inspection leaves the folder as it was.
  DriveConfig config;
  if (!LoadDriveConfig(folder, &config, reason)) return false;
  DriveState state;
  state.controller_state = config.initial_state;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::path(folder) / kStateFileName, error) &&
      !LoadDriveState(folder, &state, reason)) {
    return false;
  }
  if (state.controller_state != ControllerState::kBooted) {
    *reason = "the drive is not booted: it presents no disk";
    return false;
  }
  if (std::filesystem::exists(std::filesystem::path(folder) / kRemovedFileName, error)) {
    *reason = "the drive is off its port: it presents no disk";
    return false;
  }
  LbaImage image(folder, boot::BootedSectors(folder, config));
  image.RefreshDataSpace(config.pm_unit);
  if (image.data_sectors() == 0) {
    *reason = "the partitions take the whole disk: READ CAPACITY answers that no medium is present";
    return false;
  }
  *blocks = image.data_sectors();
  return true;
}

}  // namespace sim
