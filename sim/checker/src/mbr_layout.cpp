/*
 * Decodes the four partition entries of a disk's first sector and reports what is wrong with them
 * through the caller's note callback, each remark tied to its byte in the sector. A remark does
 * not drop an entry: those in use come back in slot order, so a caller must not take their ranges
 * to lie within the disk.
 */
#include "mbr_layout.h"

#include <string>

#include "platform/byte_order.h"

namespace sim::check {

namespace {

constexpr size_t kStatusAt = 0;
constexpr size_t kTypeAt = 4;
constexpr size_t kFirstAt = 8;
constexpr size_t kSectorsAt = 12;
static_assert(kSectorsAt + 4 == kMbrEntryBytes);

// Braces make a string of the two characters; parentheses would read them as a count and a
// character.
std::string Hex2(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[value >> 4], kDigits[value & 0xF]};
}

}  // namespace

std::vector<MbrEntry> ReadMbr(std::span<const uint8_t, kSectorBytes> sector, uint64_t disk_sectors,
                              const Note& note) {
  std::vector<MbrEntry> entries;
  // Without the signature the bytes are not taken as a table, so the result is empty after this
  // one note.
  if (sector[kMbrSignatureAt] != 0x55 || sector[kMbrSignatureAt + 1] != 0xAA) {
    note(kMbrSignatureAt, "the first sector does not end with 55 AA");
    return entries;
  }
  for (uint32_t slot = 0; slot < kMbrEntries; ++slot) {
    // Slot 2 starts at 446 + 2 * 16 = 478, with its type at byte 482.
    const size_t at = kMbrEntriesAt + slot * kMbrEntryBytes;
    MbrEntry entry;
    entry.slot = slot;
    entry.status = sector[at + kStatusAt];
    entry.type = sector[at + kTypeAt];
    entry.first = platform::GetLe32(&sector[at + kFirstAt]);
    entry.sectors = platform::GetLe32(&sector[at + kSectorsAt]);
    if (entry.type == 0) continue;
    const std::string name = "partition " + std::to_string(slot + 1);
    if (entry.status != 0x00 && entry.status != 0x80) {
      note(static_cast<uint32_t>(at + kStatusAt),
           name + "'s status byte is " + Hex2(entry.status) + ", neither 00 nor 80");
    }
    // The end is summed in 64 bits: start 0xFFFFFFFF with 2 sectors would wrap to 1 in 32 bits and
    // pass as inside the disk.
    if (entry.first == 0 || entry.sectors == 0) {
      note(static_cast<uint32_t>(at + kFirstAt),
           name + " starts at LBA " + std::to_string(entry.first) + " with " +
               std::to_string(entry.sectors) + " sectors: it holds no volume");
    } else if (uint64_t{entry.first} + entry.sectors > disk_sectors) {
      note(static_cast<uint32_t>(at + kSectorsAt),
           name + " ends at LBA " + std::to_string(uint64_t{entry.first} + entry.sectors) +
               ", past the disk's " + std::to_string(disk_sectors) + " sectors");
    }
    // Ends are exclusive: after a partition at 2048 with 1000 sectors, a start at 3048 is fine and
    // one at 3047 overlaps.
    for (const MbrEntry& earlier : entries) {
      const uint64_t end = uint64_t{entry.first} + entry.sectors;
      const uint64_t earlier_end = uint64_t{earlier.first} + earlier.sectors;
      if (entry.first < earlier_end && earlier.first < end) {
        note(static_cast<uint32_t>(at + kFirstAt),
             name + " overlaps partition " + std::to_string(earlier.slot + 1));
      }
    }
    entries.push_back(entry);
  }
  return entries;
}

// Names match exactly, in lower case. NTFS and exFAT share 07, so the type alone cannot tell them
// apart.
uint8_t PartitionTypeOf(const std::string& file_system) {
  if (file_system == "fat16") return 0x0E;
  if (file_system == "fat32") return 0x0C;
  if (file_system == "ntfs" || file_system == "exfat") return 0x07;
  return 0;
}

}  // namespace sim::check
