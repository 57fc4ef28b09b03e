/*
 * Builds the 512-byte first sector of a drive with one active partition, and tells whether a boot
 * sector belongs to the file system asked for. BuildPartitionSector takes the partition's length
 * from PartitionSectorsFor and its type byte from PartitionTypeOf, and gives up before touching
 * the output if either has no answer. BootSectorHolds works on a sector the caller has already
 * read. Nothing here does device I/O or keeps state.
 */
#include "partition_boot_code.h"
#include "platform/byte_order.h"
#include "platform/volume_identity.h"
#include "station/format/format_driver.h"

namespace station {

namespace {

namespace mbr = platform::mbr;

constexpr uint8_t kActive = 0x80;
constexpr uint8_t kStartHead = 1;
constexpr uint8_t kEndHead = 0xFE;
constexpr uint8_t kSectorBits = 0x3F;

bool PartitionTypeOf(uint32_t file_system, uint8_t& type) {
  switch (file_system) {
    case kFileSystemFat16:
      type = kPartitionTypeFat16;
      return true;
    case kFileSystemFat32:
      type = kPartitionTypeFat32;
      return true;
    case kFileSystemNtfs:
    case kFileSystemExfat:
      type = kPartitionTypeNtfsExfat;
      return true;
    default:
      return false;
  }
}

}  // namespace

uint64_t PartitionSectorsFor(uint64_t volume_sectors, uint32_t start_lba) {
  // Below the limit the end is cut to a whole cylinder of 16065 sectors: 2097152 holds 130 of
  // them, so the end is 2088450 and a start of 128 leaves 2088322. From the limit up, the volume
  // is used to its last sector.
  const uint64_t end = volume_sectors < kChsLimitSectors
                           ? volume_sectors / kCylinderSectors * kCylinderSectors
                           : volume_sectors;
  // The cut size below one cylinder, or the start past it, would wrap N: no partition.
  if (end <= start_lba || end - start_lba > 0xFFFFFFFFull) return 0;
  return end - start_lba;
}

bool BuildPartitionSector(uint32_t file_system, uint64_t volume_sectors, uint32_t start_lba,
                          PartitionSector& sector) {
  uint8_t type = 0;
  const uint64_t n = PartitionSectorsFor(volume_sectors, start_lba);
  if (!PartitionTypeOf(file_system, type) || n == 0) return false;
  // Cleared after the checks, so a refusal leaves the caller's sector as it was; the three entries
  // not filled below stay zero.
  sector = PartitionSector{};
  uint8_t* b = sector.bytes.data();
  PutPartitionBootCode(std::span<uint8_t, kPartitionBootCodeSize>(b, kPartitionBootCodeSize));
  uint8_t* entry = b + mbr::kFirstEntry;
  entry[0] = kActive;
  entry[1] = kStartHead;
  // The start sector and cylinder bytes stand as the format has always had them; they are no
  // usable CHS address, and readers take the LBA fields.
  entry[2] = static_cast<uint8_t>(start_lba & 0xFF);
  entry[3] = 0;
  entry[mbr::kEntryType] = type;
  entry[5] = kEndHead;
  if (volume_sectors < kChsLimitSectors) {
    const uint64_t cylinders = n / 63 / 255;
    // Bits 8 and 9 of the cylinder sit above the six sector bits: cylinder 129 gives 0x3F and
    // 0x81, cylinder 300 gives 0x7F and 0x2C.
    entry[6] = static_cast<uint8_t>(((cylinders & 0x300) >> 2) + kSectorBits);
    entry[7] = static_cast<uint8_t>(cylinders & 0xFF);
  } else {
    entry[6] = 0xFF;
    entry[7] = 0xFF;
  }
  platform::PutLe32(entry + mbr::kEntryStart, start_lba);
  platform::PutLe32(entry + mbr::kEntrySectors, static_cast<uint32_t>(n));
  b[mbr::kSignature] = 0x55;
  b[mbr::kSignature + 1] = 0xAA;
  sector.partition_sectors = static_cast<uint32_t>(n);
  return true;
}

// A null sector gives false; any other pointer must reach 512 readable bytes.
bool BootSectorHolds(const uint8_t* sector, uint32_t file_system) {
  if (sector == nullptr || sector[mbr::kSignature] != 0x55 || sector[mbr::kSignature + 1] != 0xAA) {
    return false;
  }
  const platform::FileSystemName name = platform::BootSectorFileSystem({sector, 512});
  switch (file_system) {
    case kFileSystemFat16:
      return name == platform::FileSystemName::kFat16;
    case kFileSystemFat32:
      return name == platform::FileSystemName::kFat32;
    case kFileSystemNtfs:
      return name == platform::FileSystemName::kNtfs;
    case kFileSystemExfat:
      return name == platform::FileSystemName::kExfat;
    default:
      return false;
  }
}

}  // namespace station
