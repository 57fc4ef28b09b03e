#pragma once

#include <cstdint>

namespace station {

// Cluster counts a FAT16 must have: fewer is a FAT12, more a FAT32.
inline constexpr uint32_t kFat16MinClusters = 4085;
inline constexpr uint32_t kFat16MaxClusters = 65524;

// Sectors per cluster of a FAT16 of `sectors` 512-byte sectors; 0 from 0x800000 sectors on.
uint32_t Fat16SectorsPerCluster(uint32_t sectors);

// The FAT16 layout the station makes for a volume.
struct Fat16Layout {
  uint32_t sectors_per_cluster = 0;
  uint32_t sectors_per_fat = 0;
  uint32_t reserved_sectors = 0;  // puts the first data sector on a multiple of 32 sectors
  uint32_t first_data_sector = 0;
  uint32_t clusters = 0;
  uint32_t image_sectors = 0;  // system area raised to whole 64 KiB pieces
};

// False when no valid FAT16 of that size can be laid out: a cluster count outside
// kFat16MinClusters..kFat16MaxClusters, a system image larger than the volume, or no sectors
// per cluster.
bool ComputeFat16Layout(uint32_t sectors, Fat16Layout& layout);

}  // namespace station
