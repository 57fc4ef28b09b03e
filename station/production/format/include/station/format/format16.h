#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "station/format/format_log.h"

namespace station {

// The station's FAT16 formatter: the whole system area (boot sector, two FATs, root directory
// with an optional volume label) as one memory image, written from sector 0 of the volume.
class CFormat16 {
 public:
  static constexpr uint32_t kSectorSize = 512;
  static constexpr uint32_t kImageChunkSectors = 128;  // 64 KiB
  static constexpr uint32_t kRootDirectorySectors = 32;
  // Sectors per cluster has no value from here on.
  static constexpr uint32_t kLayoutSectorLimit = 0x800000;

  CFormat16();
  ~CFormat16();
  CFormat16(const CFormat16&) = delete;
  CFormat16& operator=(const CFormat16&) = delete;

  void SetLog(FormatLog* log) { log_ = log; }

  // Frees any old image, then lays out a FAT16 of `sectors` 512-byte sectors whose first sector
  // lies `hidden_sectors` into the disk, and builds the image with the label (null or empty: no
  // label entry). False, with no image, when no valid FAT16 of that size can be made (too few or
  // too many clusters, a system area larger than the volume, sectors >= kLayoutSectorLimit).
  bool PrepareLayout(uint32_t sectors, const char* label, uint32_t hidden_sectors = 0);
  const uint8_t* GetImageBuffer() const { return image_.get(); }
  uint32_t GetImageSize() const { return image_size_; }
  void FreeImage();

  // The layout of the last PrepareLayout.
  uint32_t SectorsPerCluster() const { return boot_sector_[13]; }
  uint32_t SectorsPerFat() const { return sectors_per_fat_; }
  uint32_t ReservedSectors() const { return reserved_sectors_; }
  uint32_t FirstDataSector() const {
    return reserved_sectors_ + 2 * sectors_per_fat_ + kRootDirectorySectors;
  }
  uint32_t ClusterCount() const;

  // Formats the mounted volume of `drive_letter`; `device_path` names the storage device that
  // holds it. The size and the hidden sectors always come from the volume's partition; the last
  // three arguments are not used. 1 on success, 0 on failure; every path releases the volume.
  int Format(char drive_letter, const char* device_path, const char* label, bool given_size,
             uint64_t sectors, uint32_t hidden_sectors);

 private:
  bool BuildBootSector(uint32_t hidden_sectors);
  void BuildImage();
  void SetVolumeLabel(const char* label);

  FormatLog* log_ = nullptr;
  std::array<uint8_t, kSectorSize> boot_sector_{};
  std::array<uint8_t, kSectorSize> first_fat_sector_{};
  uint32_t reserved_sectors_ = 0;
  uint32_t sectors_per_fat_ = 0;
  uint32_t fat1_sector_ = 0;
  uint32_t root_sector_ = 0;
  uint32_t image_size_ = 0;
  uint32_t total_sectors_ = 0;
  std::unique_ptr<uint8_t[]> image_;
};

}  // namespace station
