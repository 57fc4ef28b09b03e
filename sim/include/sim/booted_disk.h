#pragma once

#include <cstdint>
#include <string>

#include "sim/api.h"
#include "sim/drive_config.h"

namespace sim {

// The disk a drive presents once its firmware runs, as the simulator sizes it when the drive is
// opened, and where that size comes from.
struct BootedDisk {
  uint32_t sectors = 0;
  std::string source;  // "the ECC block of the last production run (nand/boot-ecc-block.bin)"
};

SIM_API BootedDisk DescribeBootedDisk(const std::string& folder, const DriveConfig& config);

// What the drive answers to READ CAPACITY now: the blocks below the partition manager's areas.
// False with a reason when it presents no disk (it is not booted or off its port) or answers
// that no medium is present. Read from the drive folder's files, which it leaves unchanged: the
// drive's fault rules and trace take no part.
SIM_API bool ReadCapacityOf(const std::string& folder, uint32_t* blocks, std::string* reason);

}  // namespace sim
