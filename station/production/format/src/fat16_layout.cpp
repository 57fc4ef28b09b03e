#include "station/format/fat16_layout.h"

#include "station/format/format16.h"

namespace station {

namespace {

constexpr uint32_t kRootSectors = CFormat16::kRootDirectorySectors;
constexpr uint32_t kEntriesPerFatSector = CFormat16::kSectorSize / 2;

uint32_t ReservedFor(uint32_t sectors_per_fat) {
  return 32 - (2 * sectors_per_fat) % 32;
}

}  // namespace

uint32_t Fat16SectorsPerCluster(uint32_t sectors) {
  uint32_t spc = 1;
  for (uint32_t limit = 0x10000; limit <= CFormat16::kLayoutSectorLimit; limit <<= 1, spc <<= 1) {
    if (sectors < limit) return spc;
  }
  return 0;
}

bool ComputeFat16Layout(uint32_t sectors, Fat16Layout& layout) {
  layout = Fat16Layout{};
  uint32_t spc = Fat16SectorsPerCluster(sectors);
  // Below this there is no room for the root directory, one FAT sector each and one cluster.
  if (spc == 0 || sectors <= kRootSectors + 1) return false;
  // The first estimate ignores the reserved sectors and the two reserved FAT entries; it can
  // come out one sector short, so grow it until every cluster has its entry.
  uint32_t fat = (sectors - kRootSectors - 1 + 256 * spc + 1) / (256 * spc + 2);
  for (;;) {
    uint32_t reserved = ReservedFor(fat);
    uint64_t system = uint64_t{reserved} + 2ull * fat + kRootSectors;
    if (system >= sectors) return false;
    uint32_t clusters = static_cast<uint32_t>((sectors - system) / spc);
    if (uint64_t{fat} * kEntriesPerFatSector >= uint64_t{clusters} + 2) {
      layout.sectors_per_cluster = spc;
      layout.sectors_per_fat = fat;
      layout.reserved_sectors = reserved;
      layout.first_data_sector = static_cast<uint32_t>(system);
      layout.clusters = clusters;
      uint32_t chunk = CFormat16::kImageChunkSectors;
      layout.image_sectors = static_cast<uint32_t>((system + chunk - 1) / chunk * chunk);
      break;
    }
    ++fat;
  }
  bool valid = fat <= 0xFFFF && layout.clusters >= kFat16MinClusters &&
               layout.clusters <= kFat16MaxClusters && layout.image_sectors <= sectors;
  if (!valid) layout = Fat16Layout{};
  return valid;
}

}  // namespace station
