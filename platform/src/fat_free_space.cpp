#include "platform/fat_free_space.h"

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
  if (layout.total_sectors == 0) layout.total_sectors = GetLe32(&sector[32]);
  layout.sectors_per_fat = GetLe16(&sector[22]);
  if (layout.sectors_per_fat == 0) layout.sectors_per_fat = GetLe32(&sector[36]);
  if (layout.bytes_per_sector < 512 || layout.bytes_per_sector > 4096 ||
      !PowerOfTwo(layout.bytes_per_sector) || !PowerOfTwo(layout.sectors_per_cluster) ||
      layout.reserved_sectors == 0 || layout.fat_count == 0 || layout.sectors_per_fat == 0) {
    return std::nullopt;
  }
  const uint64_t root_sectors =
      (uint64_t{layout.root_entries} * 32 + layout.bytes_per_sector - 1) / layout.bytes_per_sector;
  const uint64_t first_data =
      layout.reserved_sectors + uint64_t{layout.fat_count} * layout.sectors_per_fat + root_sectors;
  if (first_data >= layout.total_sectors) return std::nullopt;
  layout.clusters =
      static_cast<uint32_t>((layout.total_sectors - first_data) / layout.sectors_per_cluster);
  if (layout.clusters == 0) return std::nullopt;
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
  uint32_t free = 0;
  for (uint64_t cluster = 2; cluster < uint64_t{layout.clusters} + 2; ++cluster) {
    uint32_t entry = 0;
    switch (layout.fat_bits) {
      case 12: {
        const uint16_t pair = GetLe16(&fat[cluster * 3 / 2]);
        entry = (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
        break;
      }
      case 16:
        entry = GetLe16(&fat[cluster * 2]);
        break;
      default:
        entry = GetLe32(&fat[cluster * 4]) & 0x0FFFFFFF;
        break;
    }
    if (entry == 0) ++free;
  }
  return free;
}

}  // namespace platform
