/*
 * Tells from a first sector which file system it names and where the volume lies on its disk.
 * VolumeOfDisk asks BootSectorFileSystem first, because a boot sector can carry the same 55 AA
 * signature as a partition table, and it answers the whole disk whenever the table does not hold
 * up.
 */
#include "platform/volume_identity.h"

#include <cstring>

#include "platform/byte_order.h"
#include "sector_bytes.h"

namespace platform {

namespace {

// The caller makes sure that `offset` plus the text's length lies inside the sector.
bool TextAt(std::span<const uint8_t> sector, size_t offset, const char* text) {
  const size_t length = std::strlen(text);
  return std::memcmp(sector.data() + offset, text, length) == 0;
}

}  // namespace

FileSystemName BootSectorFileSystem(std::span<const uint8_t> sector) {
  if (sector.size() < kSectorBytes) return FileSystemName::kNone;
  if (TextAt(sector, 3, "NTFS    ")) return FileSystemName::kNtfs;
  if (TextAt(sector, 3, "EXFAT   ")) return FileSystemName::kExfat;
  if (TextAt(sector, 82, "FAT32   ")) return FileSystemName::kFat32;
  if (TextAt(sector, 54, "FAT16   ")) return FileSystemName::kFat16;
  if (TextAt(sector, 54, "FAT12   ")) return FileSystemName::kFat12;
  return FileSystemName::kNone;
}

VolumeExtent VolumeOfDisk(std::span<const uint8_t> sector0, uint64_t disk_sectors) {
  VolumeExtent whole{0, disk_sectors, false};
  if (sector0.size() < kSectorBytes || sector0[mbr::kSignature] != 0x55 ||
      sector0[mbr::kSignature + 1] != 0xAA ||
      BootSectorFileSystem(sector0) != FileSystemName::kNone) {
    return whole;
  }
  for (size_t i = 0; i < mbr::kEntryCount; ++i) {
    const uint8_t flag = sector0[mbr::kFirstEntry + i * mbr::kEntrySize + mbr::kEntryBootFlag];
    // Any other flag in one of the entries means these bytes are no partition table.
    if (flag != 0x00 && flag != 0x80) return whole;
  }
  const uint8_t* entry = sector0.data() + mbr::kFirstEntry;
  const uint64_t start = GetLe32(entry + mbr::kEntryStart);
  const uint64_t sectors = GetLe32(entry + mbr::kEntrySectors);
  // `start` is checked first so the subtraction cannot wrap: on 1000 sectors, a start of 63 leaves
  // at most 937.
  if (entry[mbr::kEntryType] == 0 || start == 0 || sectors == 0 || start >= disk_sectors ||
      sectors > disk_sectors - start) {
    return whole;
  }
  return VolumeExtent{start, sectors, true};
}

}  // namespace platform
