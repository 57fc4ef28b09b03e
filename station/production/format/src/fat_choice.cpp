/*
 * Chooses between FAT16 and FAT32 by trying both layout computations on a size in 512-byte
 * sectors. A system is a candidate only if its layout succeeds, and the request just decides which
 * candidate wins when both fit.
 */
#include "station/format/fat_choice.h"

#include "fat32_sectors.h"
#include "station/format/fat16_layout.h"

namespace station {

bool Fat16CanHold(uint64_t sectors) {
  if (sectors >= kFat16VolumeLimit) return false;
  Fat16Layout layout;
  return ComputeFat16Layout(static_cast<uint32_t>(sectors), layout);
}

bool Fat32CanHold(uint64_t sectors) {
  // The upper bound is checked before the cast, so narrowing to 32 bits loses nothing.
  if (sectors < kFat32MinSectors || sectors >= 0xFFFFFFFF) return false;
  Fat32Layout layout;
  layout.total_sectors = static_cast<uint32_t>(sectors);
  return ComputeFat32Layout(sectors * 512, layout) == Fat32Refusal::kNone;
}

FatSystem ChooseFatSystem(uint64_t sectors, FatRequest request) {
  bool fat16_first = request == FatRequest::kFat16 ||
                     (request == FatRequest::kFat16UpTo1GiB && sectors <= kSmallFat16Limit);
  bool fat16 = Fat16CanHold(sectors);
  bool fat32 = Fat32CanHold(sectors);
  if (fat16_first) {
    if (fat16) return FatSystem::kFat16;
    if (fat32) return FatSystem::kFat32;
  } else {
    if (fat32) return FatSystem::kFat32;
    if (fat16) return FatSystem::kFat16;
  }
  return FatSystem::kNone;
}

}  // namespace station
