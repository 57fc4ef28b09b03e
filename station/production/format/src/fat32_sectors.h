#pragma once

#include <cstdint>
#include <span>

#include "station/format/volume_id.h"

namespace station {

inline constexpr uint32_t kFat32ReservedSectors = 32;
inline constexpr uint32_t kFat32FatCount = 2;
inline constexpr uint32_t kFat32BackupBootSector = 6;
inline constexpr uint32_t kFat32FsInfoSector = 1;
inline constexpr uint32_t kFat32RootCluster = 2;
inline constexpr uint32_t kFat32MinClusters = 65536;
inline constexpr uint32_t kFat32MaxClusters = 0x0FFFFFFF;
inline constexpr uint32_t kFat32MinSectors = 0x10000;
inline constexpr uint32_t kFat32LabelFieldOffset = 71;

// Why a FAT32 layout cannot be made.
enum class Fat32Refusal : uint8_t {
  kNone,
  kNoClusterSize,  // no whole sector per cluster for this sector size
  kTooManyClusters,
  kTooFewClusters,
  kFatTooSmall,
};

struct Fat32Layout {
  uint32_t bytes_per_sector = 512;
  uint32_t sectors_per_cluster = 0;
  uint32_t total_sectors = 0;
  uint32_t hidden_sectors = 0;
  uint32_t sectors_per_fat = 0;
  uint32_t clusters = 0;
  uint16_t sectors_per_track = 63;
  uint16_t heads = 255;
  uint32_t RootSector() const { return kFat32ReservedSectors + kFat32FatCount * sectors_per_fat; }
};

// Sectors per cluster from `size_bytes`, sectors per FAT and clusters from the layout's total
// sectors and sector size, and the cluster checks.
Fat32Refusal ComputeFat32Layout(uint64_t size_bytes, Fat32Layout& layout);

// Each fills a whole sector of layout.bytes_per_sector bytes, zero where nothing is set.
void FillFat32BootSector(std::span<uint8_t> sector, const Fat32Layout& layout, uint32_t volume_id);
void FillFat32FsInfo(std::span<uint8_t> sector, const Fat32Layout& layout);
void FillFat32FirstFatSector(std::span<uint8_t> sector);
// The label entry's attribute and stamp; the name is written apart.
void StampFatLabelEntry(uint8_t* entry, const LocalTime& time);

}  // namespace station
