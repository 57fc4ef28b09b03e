#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "station/format/fat_choice.h"
#include "station/format/format16.h"
#include "station/format/volume_id.h"
#include "volume_steps.h"

namespace station {

namespace {

// The texts are the system's own, "Format32" where the FAT16 formatter has always said so.
constexpr VolumeStepTexts kFat16StepTexts = {
    "Format16 open storage fail : %d",
    "Format32 get drive geometry fail : %d",
    "Format32 get partition info fail : %d",
    "Format16 Open disk fail : %d",
    "Format16 lock fail : %d",
    "Format16 get volume partition fail : %d",
    "Format16 dismount fail : %d",
    "Format16 unlock fail : %d",
};
// Below this the layout runs out of clusters before it runs out of room: a size the FAT choice
// refuses here is too small, any other it refuses is too big.
constexpr uint64_t kSmallSizes = 0x10000;
constexpr size_t kVolumeIdOffset = 39;

}  // namespace

int CFormat16::Format(char drive_letter, const char* device_path, const char* label, bool, uint64_t,
                      uint32_t) {
  VolumeSteps steps(log_, kFat16StepTexts);
  platform::DiskGeometry geometry;
  platform::PartitionInformation device_partition;
  if (!steps.ReadDevice(device_path, geometry, device_partition)) return 0;
  uint32_t volume_id = MakeVolumeId();

  // The volume's own partition: the disk's would size the file system from the disk's first
  // sector, not the partition's.
  platform::PartitionInformation partition;
  if (!steps.OpenVolume(drive_letter, partition)) return 0;

  // The image is made of 512-byte sectors.
  if (geometry.bytes_per_sector != kSectorSize) {
    steps.Fail("Format16 sector size is not 512 bytes : %d",
               static_cast<int>(geometry.bytes_per_sector));
    return 0;
  }
  uint64_t sectors = partition.partition_length / kSectorSize;
  uint64_t first_sector = partition.starting_offset / kSectorSize;
  // The one FAT16 size rule of the station: what the FAT choice gives FAT16 is formatted here too.
  if (sectors < kSmallSizes && !Fat16CanHold(sectors)) {
    steps.Fail("Format32 This drive is too small for FAT16 : %d", static_cast<int>(sectors));
    return 0;
  }
  if (!Fat16CanHold(sectors) || first_sector > 0xFFFFFFFF) {
    steps.Fail("Format16 This drive is too big for FAT16 : %d", static_cast<int>(sectors));
    return 0;
  }
  if (!PrepareLayout(static_cast<uint32_t>(sectors), label, static_cast<uint32_t>(first_sector))) {
    steps.Fail("Format16 This drive is too big for FAT16 : %d", static_cast<int>(sectors));
    return 0;
  }
  platform::PutLe32(image_.get() + kVolumeIdOffset, volume_id);
  platform::PutLe32(boot_sector_.data() + kVolumeIdOffset, volume_id);

  VolumeFile volume{steps.volume(), first_sector, 0};
  std::vector<uint8_t> back(size_t{kImageChunkSectors} * kSectorSize);
  uint32_t image_sectors = image_size_ / kSectorSize;
  for (uint32_t sector = 0; sector < image_sectors; sector += kImageChunkSectors) {
    const uint8_t* chunk = image_.get() + size_t{sector} * kSectorSize;
    if (!WriteSectors(volume, sector, kSectorSize, chunk, kImageChunkSectors)) {
      steps.Fail("Format16 writeData SectorAddress : %d   Error: %d", static_cast<int>(sector),
                 static_cast<int>(platform::GetLastError()));
      return 0;
    }
    std::fill(back.begin(), back.end(), 0);
    if (!ReadSectors(volume, sector, kSectorSize, back.data(), kImageChunkSectors)) {
      steps.Fail("Format16 ReadData SectorAddress : %d   Error: %d", static_cast<int>(sector),
                 static_cast<int>(platform::GetLastError()));
      return 0;
    }
    if (std::memcmp(back.data(), chunk, back.size()) != 0) {
      steps.Fail("Format16 Verify Data fail SectorAddress : %d   Error: %d",
                 static_cast<int>(sector), static_cast<int>(platform::GetLastError()));
      return 0;
    }
  }
  return steps.Finish() ? 1 : 0;
}

}  // namespace station
