#pragma once

#include <cstdint>

namespace station {

enum class FatSystem : uint8_t {
  kNone,  // no file system of the station can hold the size: refuse before any write
  kFat16,
  kFat32,
};

// What the caller asks for. Each request names the file system it prefers; when that one cannot
// hold the size, the other one is taken if it can.
enum class FatRequest : uint8_t {
  kFat16UpTo1GiB,  // FAT16 up to kSmallFat16Limit sectors, FAT32 above
  kFat16,
  kFat32,
};

// Sizes in 512-byte sectors.
inline constexpr uint64_t kSmallFat16Limit = 0x200000;
// Above this the mounted-volume FAT16 formatter refuses, even where the layout would fit.
inline constexpr uint64_t kFat16VolumeLimit = 0x400000;

// True when the station's FAT16 formatter makes a valid FAT16 of this size: 4085 to 65524
// clusters, a system area inside the volume, and below kFat16VolumeLimit so that both FAT16
// formatting paths take it.
bool Fat16CanHold(uint64_t sectors);
// True when the station's FAT32 builder makes a valid FAT32 of this size (512-byte sectors).
bool Fat32CanHold(uint64_t sectors);

// The one choice between FAT16 and FAT32 for a volume of `sectors` 512-byte sectors, used by the
// in-band partition formatter and the format driver alike.
FatSystem ChooseFatSystem(uint64_t sectors, FatRequest request);

}  // namespace station
