#include "fat32_sectors.h"

#include <algorithm>
#include <cstring>

#include "boot_code.h"
#include "fat_field_values.h"
#include "platform/byte_order.h"
#include "station/format/fat32_boot_area.h"

namespace station {

using platform::PutLe16;
using platform::PutLe32;

namespace {

// The jump at byte 0 lands two bytes into the boot code area, which starts at 90.
constexpr size_t kBootProgramOffset = 92;

}  // namespace

uint8_t Fat32SectorsPerCluster(uint64_t size_bytes, uint32_t bytes_per_sector) {
  if (bytes_per_sector == 0) return 0;
  uint64_t mib = size_bytes / 1048576;
  uint32_t cluster_bytes = 512;
  if (mib > 65) cluster_bytes = 1024;
  if (mib > 128) cluster_bytes = 2048;
  if (mib > 256) cluster_bytes = 4096;
  if (mib > 512) cluster_bytes = 4096;
  if (mib > 8192) cluster_bytes = 8192;
  if (mib > 16384) cluster_bytes = 16384;
  if (mib > 32768) cluster_bytes = 32768;
  // Small volumes start from one sector per cluster, whatever the sector size.
  if (cluster_bytes == 512) return 1;
  return static_cast<uint8_t>(cluster_bytes / bytes_per_sector);
}

uint32_t Fat32FatSize(uint32_t total_sectors, uint32_t reserved, uint32_t sectors_per_cluster,
                      uint32_t fat_count, uint32_t bytes_per_sector) {
  if (total_sectors <= reserved || sectors_per_cluster == 0 || bytes_per_sector < 4) return 0;
  const uint64_t room = uint64_t{total_sectors} - reserved;
  const uint64_t per_fat_sector =
      uint64_t{sectors_per_cluster} * bytes_per_sector + 4ull * fat_count;
  // The station's figure: ⌊4 × (total − reserved) / (spc × bytes per sector + 4 × FAT count)⌋ + 1.
  uint64_t fat = 4 * room / per_fat_sector + 1;
  // F sectors hold bytes_per_sector / 4 entries each; they must cover the whole clusters left
  // beside the FATs plus the two reserved entries. Where the figure falls one entry short, it
  // grows; where it suffices it stands (it is then the least count that does).
  const uint64_t entries_per_sector = bytes_per_sector / 4;
  while (uint64_t{fat_count} * fat < room &&
         fat * entries_per_sector < (room - uint64_t{fat_count} * fat) / sectors_per_cluster + 2) {
    ++fat;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(fat, 0xFFFFFFFF));
}

Fat32Refusal ComputeFat32Layout(uint64_t size_bytes, Fat32Layout& layout) {
  layout.sectors_per_cluster = Fat32SectorsPerCluster(size_bytes, layout.bytes_per_sector);
  if (layout.sectors_per_cluster == 0) return Fat32Refusal::kNoClusterSize;
  layout.sectors_per_fat =
      Fat32FatSize(layout.total_sectors, kFat32ReservedSectors, layout.sectors_per_cluster,
                   kFat32FatCount, layout.bytes_per_sector);
  uint64_t system =
      uint64_t{kFat32ReservedSectors} + kFat32FatCount * uint64_t{layout.sectors_per_fat};
  if (layout.sectors_per_fat == 0 || system >= layout.total_sectors) {
    layout.clusters = 0;
    return Fat32Refusal::kTooFewClusters;
  }
  uint64_t clusters = (layout.total_sectors - system) / layout.sectors_per_cluster;
  layout.clusters = static_cast<uint32_t>(std::min<uint64_t>(clusters, 0xFFFFFFFF));
  if (clusters > kFat32MaxClusters) return Fat32Refusal::kTooManyClusters;
  if (clusters < kFat32MinClusters) return Fat32Refusal::kTooFewClusters;
  uint64_t fat_bytes = 4 * (clusters + 2);
  if ((fat_bytes + layout.bytes_per_sector - 1) / layout.bytes_per_sector >
      layout.sectors_per_fat) {
    return Fat32Refusal::kFatTooSmall;
  }
  return Fat32Refusal::kNone;
}

void FillFat32BootSector(std::span<uint8_t> sector, const Fat32Layout& layout, uint32_t volume_id) {
  std::fill(sector.begin(), sector.end(), 0);
  uint8_t* b = sector.data();
  b[0] = 0xEB;
  b[1] = 0x5A;
  b[2] = 0x90;
  std::memcpy(b + 3, "MSDOS5.0", 8);
  PutLe16(b + 11, static_cast<uint16_t>(layout.bytes_per_sector));
  b[13] = static_cast<uint8_t>(layout.sectors_per_cluster);
  PutLe16(b + 14, kFat32ReservedSectors);
  b[16] = kFat32FatCount;
  b[21] = kMedia;
  PutLe16(b + 24, layout.sectors_per_track);
  PutLe16(b + 26, layout.heads);
  PutLe32(b + 28, layout.hidden_sectors);
  PutLe32(b + 32, layout.total_sectors);
  PutLe32(b + 36, layout.sectors_per_fat);
  PutLe32(b + 44, kFat32RootCluster);
  PutLe16(b + 48, kFat32FsInfoSector);
  PutLe16(b + 50, kFat32BackupBootSector);
  b[64] = 0x80;
  b[66] = 0x29;
  PutLe32(b + 67, volume_id);
  std::memcpy(b + kFat32LabelFieldOffset, "NO NAME    ", 11);
  std::memcpy(b + 82, "FAT32   ", 8);
  PutBootProgram(sector, kBootProgramOffset);
  b[510] = 0x55;
  b[511] = 0xAA;
  sector[sector.size() - 2] = 0x55;
  sector[sector.size() - 1] = 0xAA;
}

void FillFat32FsInfo(std::span<uint8_t> sector, const Fat32Layout& layout) {
  std::fill(sector.begin(), sector.end(), 0);
  uint8_t* b = sector.data();
  std::memcpy(b, "RRaA", 4);
  std::memcpy(b + 484, "rrAa", 4);
  // The root directory holds the first cluster.
  PutLe32(b + 488, layout.clusters - 1);
  PutLe32(b + 492, 3);
  PutLe32(b + 508, 0xAA550000);
}

void FillFat32FirstFatSector(std::span<uint8_t> sector) {
  std::fill(sector.begin(), sector.end(), 0);
  PutLe32(sector.data(), 0x0FFFFFF8);
  PutLe32(sector.data() + 4, 0x0FFFFFFF);
  PutLe32(sector.data() + 8, 0x0FFFFFFF);  // end of the root directory's chain
}

void StampFatLabelEntry(uint8_t* entry, const LocalTime& time) {
  entry[11] = kVolumeLabelAttribute;
  PutLe16(entry + 22, FatTime(time));
  PutLe16(entry + 24, FatDate(time));
}

}  // namespace station
