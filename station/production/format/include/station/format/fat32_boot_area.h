#pragma once

#include <cstddef>
#include <cstdint>

#include "station/format/volume_id.h"

namespace station {

// The FAT32 sectors of a volume that the in-band partition formatter writes itself.
#pragma pack(push, 1)
struct Fat32BootArea {
  uint32_t start_sector;          // caller: partition start, not used by the builder
  uint32_t total_sectors;         // caller: partition size in 512-byte sectors
  uint8_t boot_sector[512];       // builder; written at 0 together with fs_info (1024 bytes)
  uint8_t fs_info[512];           // builder
  uint8_t first_fat_sector[512];  // builder
  // builder: the label entry's attribute, time and date; its name: SetFat32AreaLabel
  uint8_t root_directory[512];
  uint32_t reserved_sectors;    // builder: 32
  uint32_t fat_count;           // builder: 2
  uint32_t backup_boot_sector;  // builder: 6
  uint32_t sectors_per_fat;     // builder
  uint32_t sector_writes;       // builder: 5 (boot+FSInfo, their backup, FAT 1, FAT 2, root)
};
#pragma pack(pop)
static_assert(sizeof(Fat32BootArea) == 2076);
static_assert(offsetof(Fat32BootArea, boot_sector) == 8);
static_assert(offsetof(Fat32BootArea, fs_info) == 520);
static_assert(offsetof(Fat32BootArea, first_fat_sector) == 1032);
static_assert(offsetof(Fat32BootArea, root_directory) == 1544);
static_assert(offsetof(Fat32BootArea, reserved_sectors) == 2056);
static_assert(offsetof(Fat32BootArea, fat_count) == 2060);
static_assert(offsetof(Fat32BootArea, backup_boot_sector) == 2064);
static_assert(offsetof(Fat32BootArea, sectors_per_fat) == 2068);
static_assert(offsetof(Fat32BootArea, sector_writes) == 2072);

// Fills the record for a FAT32 of area->total_sectors 512-byte sectors, stamping the label entry
// with `time`. False for a null record or a size FAT32 cannot hold (fewer than 65536 or more than
// 0x0FFFFFFF clusters, below 0x10000 or at 0xFFFFFFFF sectors); logs nothing.
bool BuildFat32BootArea(Fat32BootArea* area);
bool BuildFat32BootArea(Fat32BootArea* area, const LocalTime& time);

// Writes the label into the record: its blank-padded upper-case name into the root directory's
// label entry and the boot sector's label field. A null or empty label clears the entry (no label
// entry) and leaves "NO NAME" in the boot sector. Call after BuildFat32BootArea, and write the
// root directory sector as it stands (not the label text with its terminating zero).
bool SetFat32AreaLabel(Fat32BootArea* area, const char* label);

// Sectors per cluster for a volume of `size_bytes`; 0 when the bytes per sector leave no whole
// sector per cluster (2048 or 4096 bytes on a small volume): such a volume is refused.
uint8_t Fat32SectorsPerCluster(uint64_t size_bytes, uint32_t bytes_per_sector);
// Sectors per FAT: ⌊4 × (total − reserved) / (spc × bytes per sector + 4 × FAT count)⌋ + 1,
// grown by a sector where that leaves the FAT short of every whole cluster plus the two reserved
// entries; it is then the least count that covers them.
uint32_t Fat32FatSize(uint32_t total_sectors, uint32_t reserved, uint32_t sectors_per_cluster,
                      uint32_t fat_count, uint32_t bytes_per_sector);

}  // namespace station
