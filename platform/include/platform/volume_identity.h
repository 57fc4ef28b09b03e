#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/api.h"

// What the first sector of a drive says of the volume on it: a partition table whose first
// entry is the volume, or a file system's boot sector over the whole drive.
namespace platform {

// File systems a boot sector names: "FAT12   "/"FAT16   " at 54, "FAT32   " at 82, "NTFS    " or
// "EXFAT   " at 3.
enum class FileSystemName : uint8_t { kNone, kFat12, kFat16, kFat32, kNtfs, kExfat };

// The file system the sector names (its 55 AA signature is not asked for); kNone for a sector of
// fewer than 512 bytes or one that names none.
PLATFORM_API FileSystemName BootSectorFileSystem(std::span<const uint8_t> sector);

namespace mbr {
inline constexpr size_t kFirstEntry = 446;
inline constexpr size_t kEntrySize = 16;
inline constexpr size_t kEntryCount = 4;
inline constexpr size_t kEntryBootFlag = 0;
inline constexpr size_t kEntryType = 4;
inline constexpr size_t kEntryStart = 8;     // little-endian
inline constexpr size_t kEntrySectors = 12;  // little-endian
inline constexpr size_t kSignature = 510;    // 0x55, 0xAA
static_assert(kFirstEntry + kEntryCount * kEntrySize == kSignature);
}  // namespace mbr

// Where the volume lies on the drive, in sectors.
struct VolumeExtent {
  uint64_t first_sector = 0;
  uint64_t sectors = 0;
  bool partitioned = false;  // taken from partition 1 of the drive's partition table
};

// Partition 1 of a valid partition table, else the whole drive of `disk_sectors`. A valid table
// ends 55 AA, every entry's boot flag is 0x00 or 0x80, and entry 1 has a type, a start after
// sector 0 and a size that ends inside the drive. A sector that names a file system is a boot
// sector, never a table, whatever its bytes 446..509 hold.
PLATFORM_API VolumeExtent VolumeOfDisk(std::span<const uint8_t> sector0, uint64_t disk_sectors);

}  // namespace platform
