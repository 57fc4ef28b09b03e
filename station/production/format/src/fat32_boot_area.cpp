/*
 * Builds in memory the start of a FAT32 volume: boot sector, FSInfo, first FAT sector and the root
 * directory's label entry. BuildFat32BootArea takes total_sectors from the caller's area and
 * derives the rest from it. SetFat32AreaLabel puts the name in and must come second, because the
 * build rewrites the boot sector with NO NAME.
 */
#include "station/format/fat32_boot_area.h"

#include <algorithm>
#include <cstring>

#include "fat32_sectors.h"
#include "station/format/fat_label.h"

namespace station {

namespace {

constexpr uint32_t kSectorWrites = 5;

}  // namespace

bool BuildFat32BootArea(Fat32BootArea* area) {
  return BuildFat32BootArea(area, CurrentLocalTime());
}

bool BuildFat32BootArea(Fat32BootArea* area, const LocalTime& time) {
  if (area == nullptr) return false;
  area->reserved_sectors = kFat32ReservedSectors;
  area->fat_count = kFat32FatCount;
  area->backup_boot_sector = kFat32BackupBootSector;
  area->sector_writes = kSectorWrites;
  // Stays 0 when the size is refused, so a failed build leaves no FAT size from an earlier one.
  area->sectors_per_fat = 0;
  if (area->total_sectors < kFat32MinSectors || area->total_sectors == 0xFFFFFFFF) return false;

  Fat32Layout layout;
  layout.total_sectors = area->total_sectors;
  Fat32Refusal refusal = ComputeFat32Layout(uint64_t{area->total_sectors} * 512, layout);
  if (refusal != Fat32Refusal::kNone) return false;
  area->sectors_per_fat = layout.sectors_per_fat;
  FillFat32BootSector(area->boot_sector, layout, MakeVolumeId(time));
  FillFat32FsInfo(area->fs_info, layout);
  FillFat32FirstFatSector(area->first_fat_sector);
  StampFatLabelEntry(area->root_directory, time);
  return true;
}

bool SetFat32AreaLabel(Fat32BootArea* area, const char* label) {
  if (area == nullptr) return false;
  uint8_t* entry = area->root_directory;
  if (!HasFatLabel(label)) {
    // Clears the attribute and time stamps along with the name; a label set later needs a new
    // build to restore them.
    std::fill(entry, entry + 32, 0);
    std::memcpy(area->boot_sector + kFat32LabelFieldOffset, "NO NAME    ", 11);
    return true;
  }
  std::array<uint8_t, 11> name = FatLabelName(label);
  std::copy(name.begin(), name.end(), entry);
  std::copy(name.begin(), name.end(), area->boot_sector + kFat32LabelFieldOffset);
  return true;
}

}  // namespace station
