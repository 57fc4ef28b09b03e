#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "table_pages.h"

// The partition table of a disk's first sector, read with code of the checker's own.
namespace sim::check {

inline constexpr size_t kSectorBytes = 512;
inline constexpr size_t kMbrEntriesAt = 446;
inline constexpr size_t kMbrEntryBytes = 16;
inline constexpr size_t kMbrEntries = 4;
inline constexpr size_t kMbrSignatureAt = 510;
static_assert(kMbrEntriesAt + kMbrEntries * kMbrEntryBytes == kMbrSignatureAt);

struct MbrEntry {
  uint32_t slot = 0;  // 0..3
  uint8_t status = 0;
  uint8_t type = 0;
  uint32_t first = 0;
  uint32_t sectors = 0;
  bool bootable() const { return status == 0x80; }
};

// The used entries (type not 0) of a sector that carries the 55 AA signature, each judged against
// a disk of `disk_sectors`: a status byte other than 00 or 80, a start at LBA 0, an end past the
// disk and an overlap with an earlier entry are noted with their byte.
std::vector<MbrEntry> ReadMbr(std::span<const uint8_t, kSectorBytes> sector, uint64_t disk_sectors,
                              const Note& note);

// The partition type a volume of this file system gets on this station: 0E FAT16, 0C FAT32, 07
// NTFS and exFAT; 0 for another name.
uint8_t PartitionTypeOf(const std::string& file_system);

}  // namespace sim::check
