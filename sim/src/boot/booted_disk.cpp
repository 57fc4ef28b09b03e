#include "sim/booted_disk.h"

#include <array>
#include <memory>
#include <optional>

#include "booted_capacity.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim/drive.h"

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
  std::shared_ptr<Drive> drive = Drive::Open(folder, reason);
  if (!drive) return false;
  if (!drive->PresentsDisk()) {
    *reason = "the drive is not booted: it presents no disk";
    return false;
  }
  const std::array<uint8_t, 10> block = {choice::kScsiReadCapacity10};
  std::array<uint8_t, 8> reply{};
  const Answer answer = drive->Execute(block, platform::DataDirection::kIn, reply);
  if (answer.kind != AnswerKind::kDone || answer.scsi_status != 0) {
    *reason = answer.kind != AnswerKind::kDone ? "READ CAPACITY failed on the way (error " +
                                                     std::to_string(answer.os_error) + ")"
                                               : "the drive refused READ CAPACITY";
    return false;
  }
  *blocks = platform::GetBe32(reply.data()) + 1;
  return true;
}

}  // namespace sim
