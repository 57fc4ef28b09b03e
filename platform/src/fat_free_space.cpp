/*
 * Counts the free clusters of a FAT volume from its boot sector and the bytes of one FAT.
 * ReadFatLayout checks the sector and derives the cluster count and entry width;
 * FreeClusterCounter then takes the FAT in pieces of any size, in order and without gaps.
 * CountFreeClusters does the same for a FAT held whole in memory.
 */
#include "platform/fat_free_space.h"

#include <algorithm>
#include <iterator>

#include "platform/byte_order.h"

namespace platform {

namespace {

constexpr uint32_t kFat12MaxClusters = 4084;
constexpr uint32_t kFat16MaxClusters = 65524;

bool PowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

uint64_t FatLayout::FatBytesNeeded() const {
  // Entries 0 and 1 belong to no cluster, hence the 2. The size is rounded up to whole bytes: 101
  // clusters at 12 bits make 103 entries, 1236 bits, and so 155 bytes.
  const uint64_t entries = uint64_t{clusters} + 2;
  return (entries * fat_bits + 7) / 8;
}

std::optional<FatLayout> ReadFatLayout(std::span<const uint8_t> sector) {
  if (sector.size() < 512 || sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
  FatLayout layout;
  layout.bytes_per_sector = GetLe16(&sector[11]);
  layout.sectors_per_cluster = sector[13];
  layout.reserved_sectors = GetLe16(&sector[14]);
  layout.fat_count = sector[16];
  layout.root_entries = GetLe16(&sector[17]);
  layout.total_sectors = GetLe16(&sector[19]);
  // The 16-bit fields are zero when the value is kept in the wider field instead; the same goes
  // for the FAT size below.
  if (layout.total_sectors == 0) layout.total_sectors = GetLe32(&sector[32]);
  layout.sectors_per_fat = GetLe16(&sector[22]);
  if (layout.sectors_per_fat == 0) layout.sectors_per_fat = GetLe32(&sector[36]);
  if (layout.bytes_per_sector < 512 || layout.bytes_per_sector > 4096 ||
      !PowerOfTwo(layout.bytes_per_sector) || !PowerOfTwo(layout.sectors_per_cluster) ||
      layout.reserved_sectors == 0 || layout.fat_count == 0 || layout.sectors_per_fat == 0) {
    return std::nullopt;
  }
  // The root directory takes 32 bytes an entry, rounded up to whole sectors: 512 entries in
  // 512-byte sectors fill 32. With no root entries, as on FAT32, this is 0.
  const uint64_t root_sectors =
      (uint64_t{layout.root_entries} * 32 + layout.bytes_per_sector - 1) / layout.bytes_per_sector;
  const uint64_t first_data =
      layout.reserved_sectors + uint64_t{layout.fat_count} * layout.sectors_per_fat + root_sectors;
  // Must come before the subtraction below, which would wrap if the data area began past the end
  // of the volume.
  if (first_data >= layout.total_sectors) return std::nullopt;
  layout.clusters =
      static_cast<uint32_t>((layout.total_sectors - first_data) / layout.sectors_per_cluster);
  if (layout.clusters == 0) return std::nullopt;
  // The cluster count alone decides the entry width: 4084 clusters still mean 12 bits, 4085 mean
  // 16.
  layout.fat_bits = layout.clusters <= kFat12MaxClusters   ? 12
                    : layout.clusters <= kFat16MaxClusters ? 16
                                                           : 32;
  // A FAT too small for its clusters is no volume this reader can count.
  if (layout.FatBytesNeeded() > uint64_t{layout.sectors_per_fat} * layout.bytes_per_sector) {
    return std::nullopt;
  }
  return layout;
}

std::optional<uint32_t> CountFreeClusters(const FatLayout& layout, std::span<const uint8_t> fat) {
  if (layout.clusters == 0 || fat.size() < layout.FatBytesNeeded()) return std::nullopt;
  FreeClusterCounter counter(layout);
  counter.Add(fat);
  return counter.Free();
}

FreeClusterCounter::FreeClusterCounter(const FatLayout& layout) : layout_(layout) {}

uint64_t FreeClusterCounter::EntryStart(uint64_t cluster) const {
  switch (layout_.fat_bits) {
    case 12:
      // Two FAT12 entries share three bytes: cluster 2 starts at byte 3, and cluster 3 at byte 4,
      // in the middle of a byte.
      return cluster * 3 / 2;
    case 16:
      return cluster * 2;
    default:
      return cluster * 4;
  }
}

void FreeClusterCounter::Add(std::span<const uint8_t> bytes) {
  const uint64_t piece_start = received_;
  received_ += bytes.size();
  // Reads by offset in the whole FAT: offsets before this piece come from the bytes carried over
  // from the last one.
  auto byte_at = [&](uint64_t at) -> uint8_t {
    return at >= piece_start ? bytes[at - piece_start] : carry_[at - carry_start_];
  };
  // A FAT12 entry is read from the two bytes it shares with its neighbour.
  const uint64_t entry_bytes = layout_.fat_bits == 32 ? 4 : 2;
  const uint64_t end = uint64_t{layout_.clusters} + 2;
  for (; next_cluster_ < end; ++next_cluster_) {
    const uint64_t first = EntryStart(next_cluster_);
    // An entry that is not yet complete waits for the next piece.
    if (first + entry_bytes > received_) break;
    uint8_t raw[4] = {};
    for (uint64_t i = 0; i < entry_bytes; ++i) raw[i] = byte_at(first + i);
    uint32_t entry = entry_bytes == 4 ? GetLe32(raw) : GetLe16(raw);
    if (layout_.fat_bits == 12) {
      // An odd cluster has the upper 12 bits of its two bytes, an even one the lower 12.
      entry = (next_cluster_ & 1) != 0 ? entry >> 4 : entry & 0x0FFF;
    } else if (layout_.fat_bits == 32) {
      // The top four bits of a FAT32 entry are reserved and do not count towards its being free.
      entry &= 0x0FFFFFFF;
    }
    if (entry == 0) ++free_;
  }
  const uint64_t keep = next_cluster_ < end ? EntryStart(next_cluster_) : received_;
  // The unread tail is shorter than one entry, so at most 3 bytes. It is gathered in kept first,
  // because byte_at may still be reading from carry_.
  uint8_t kept[4] = {};
  for (uint64_t at = keep; at < received_; ++at) kept[at - keep] = byte_at(at);
  std::copy(std::begin(kept), std::end(kept), std::begin(carry_));
  carry_start_ = keep;
}

std::optional<uint32_t> FreeClusterCounter::Free() const {
  // Gives no count until the whole FAT has arrived, since a partial one would be too low.
  if (layout_.clusters == 0 || received_ < layout_.FatBytesNeeded()) return std::nullopt;
  return free_;
}

}  // namespace platform
