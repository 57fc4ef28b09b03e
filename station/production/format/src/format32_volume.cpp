/*
 * Formats a volume as FAT32 directly on the drive, without a full image in memory. FormatFat32
 * reads the device, opens the volume, checks the sizes and computes the layout before it writes
 * anything. It then zeroes the system area and puts the few sectors that are not zero on top, each
 * through WriteChecked, which reads it back and compares. The first failure logs its text and ends
 * the run with 0; 1 is returned only after the closing steps succeed too.
 */
#include <cstring>
#include <vector>

#include "fat32_sectors.h"
#include "platform/last_error.h"
#include "station/format/fat_label.h"
#include "station/format/format32.h"
#include "station/format/volume_id.h"
#include "volume_steps.h"

namespace station {

namespace {

constexpr VolumeStepTexts kFat32StepTexts = {
    "Format32 open storage fail : %d",
    "Format32 get drive geometry fail : %d",
    "Format32 get partition info fail : %d",
    "Format32 Open disk fail : %d",
    "Format32 lock fail : %d",
    "Format32 get volume partition fail : %d",
    "Format32 dismount fail : %d",
    "Format32 unlock fail : %d",
};
constexpr uint64_t kSmallestVolume = 0x10000;

// Writes one sector, reads it back and compares; logs the step's text on failure.
bool WriteChecked(VolumeSteps& steps, VolumeFile& volume, uint32_t sector, uint32_t bytes,
                  const std::vector<uint8_t>& data, std::vector<uint8_t>& back,
                  const char* write_text, const char* read_text, const char* compare_text) {
  if (!WriteSectors(volume, sector, bytes, data.data(), 1)) {
    steps.FailWithLastError(write_text);
    return false;
  }
  // The callers share one read buffer. Clearing it keeps the bytes of an earlier sector from
  // passing the comparison if the read delivers nothing.
  std::fill(back.begin(), back.end(), 0);
  if (!ReadSectors(volume, sector, bytes, back.data(), 1)) {
    steps.FailWithLastError(read_text);
    return false;
  }
  // This compares lengths as well as bytes, so both vectors must be exactly one sector long.
  if (back != data) {
    steps.FailWithLastError(compare_text);
    return false;
  }
  return true;
}

}  // namespace

int CFormat32::FormatFat32(char drive_letter, const char* device_path, const char* label,
                           bool given_size, uint64_t sectors, uint32_t hidden_sectors) {
  VolumeSteps steps(log_, kFat32StepTexts);
  platform::DiskGeometry geometry;
  platform::PartitionInformation device_partition;
  if (!steps.ReadDevice(device_path, geometry, device_partition)) return 0;
  // One reading of the clock serves both the volume id and the stamp of the label entry.
  LocalTime now = CurrentLocalTime();
  uint32_t volume_id = MakeVolumeId(now);
  platform::PartitionInformation partition;
  if (!steps.OpenVolume(drive_letter, partition)) return 0;

  uint32_t bytes = geometry.bytes_per_sector;
  // Later code divides by this value and sizes the sector buffers with it, so zero and odd sizes
  // have to stop here.
  if (bytes < 512 || bytes % 512 != 0) {
    steps.Fail("Format32 sector size is not a multiple of 512 bytes : %d", static_cast<int>(bytes));
    return 0;
  }
  uint64_t partition_sectors = partition.partition_length / bytes;
  if (partition_sectors < kSmallestVolume) {
    steps.Fail("Format32 This drive is too small for FAT32 : %d",
               static_cast<int>(partition_sectors));
    return 0;
  }
  // From here on the sector count fits in 32 bits, which the cast into layout.total_sectors relies
  // on.
  if (partition_sectors >= 0xFFFFFFFF) {
    steps.Fail("Format32 This drive is too big for FAT32 : %d",
               static_cast<int>(partition_sectors));
    return 0;
  }

  // The layout starts out describing the whole partition; a given size then replaces the byte
  // size, the hidden sectors and the sector total together. All of these must be set before
  // ComputeFat32Layout, which derives the rest from them.
  Fat32Layout layout;
  layout.bytes_per_sector = bytes;
  layout.sectors_per_track = static_cast<uint16_t>(geometry.sectors_per_track);
  layout.heads = static_cast<uint16_t>(geometry.tracks_per_cylinder);
  uint64_t size_bytes = partition.partition_length;
  layout.hidden_sectors = partition.hidden_sectors;
  layout.total_sectors = static_cast<uint32_t>(partition_sectors);
  if (given_size) {
    // A file system larger than the volume would reach into whatever follows it.
    if (sectors > partition_sectors || sectors * 512 > partition.partition_length) {
      steps.Fail("Format32 given size is larger than the partition : %d",
                 static_cast<int>(sectors));
      return 0;
    }
    size_bytes = sectors * 512;
    layout.hidden_sectors = hidden_sectors;
    layout.total_sectors = static_cast<uint32_t>(sectors);
  }
  // Nothing has been written up to this point, so a refused layout leaves the volume's sectors as
  // they were.
  switch (ComputeFat32Layout(size_bytes, layout)) {
    case Fat32Refusal::kNone:
      break;
    case Fat32Refusal::kNoClusterSize:
      steps.Fail("Format32 no cluster size for %d-byte sectors at this size",
                 static_cast<int>(bytes));
      return 0;
    case Fat32Refusal::kTooManyClusters:
      steps.FailWithLastError("Format32 This drive has more than 2^28 clusters : %d");
      return 0;
    case Fat32Refusal::kTooFewClusters:
      steps.FailWithLastError("Format32 FAT32 must have at least 65536 clusters : %d");
      return 0;
    case Fat32Refusal::kFatTooSmall:
      steps.FailWithLastError(
          "Format32 This drive is too big for this version of fat32format : %d");
      return 0;
  }

  // Each buffer is one device sector, so for sectors above 512 bytes the structures are followed
  // by zeros.
  std::vector<uint8_t> boot(bytes), fs_info(bytes), first_fat(bytes), back(bytes);
  FillFat32BootSector(boot, layout, volume_id);
  FillFat32FsInfo(fs_info, layout);
  FillFat32FirstFatSector(first_fat);
  std::array<uint8_t, 11> name = FatLabelName(label);
  if (HasFatLabel(label)) {
    std::copy(name.begin(), name.end(), boot.begin() + kFat32LabelFieldOffset);
  }

  // The partition's start in device sectors: an offset of 1048576 bytes with 512-byte sectors
  // gives 2048. The sector numbers below count from the start of the volume.
  uint64_t volume_start = partition.starting_offset / bytes;
  VolumeFile volume{steps.volume(), volume_start, 0};
  uint32_t root = layout.RootSector();
  // Covers the reserved sectors, both FATs and the root directory's first cluster. With 1000
  // sectors per FAT and 8 per cluster, the root is at 32 + 2 * 1000 = 2032 and 2040 sectors are
  // cleared. This has to come before the writes below, because it would wipe them out.
  if (!ZeroSectors(volume, 0, bytes, root + layout.sectors_per_cluster)) {
    steps.FailWithLastError("Format32 clear system area fail : %d");
    return 0;
  }
  // The boot sector goes to sectors 0 and 6 and the FSInfo sector to 1 and 7, so the backup pair
  // mirrors the first.
  for (uint32_t copy : {0u, kFat32BackupBootSector}) {
    if (!WriteChecked(steps, volume, copy, bytes, boot, back, "Format32 Boot write 0 fail : %d",
                      "Format32 Boot Read 0 fail : %d", "Format32 Boot compare fail : %d") ||
        !WriteChecked(steps, volume, copy + kFat32FsInfoSector, bytes, fs_info, back,
                      "Format32 Boot write 1 fail : %d", "Format32 Boot Read 1 fail : %d",
                      "Format32 Boot compare fail : %d")) {
      return 0;
    }
  }
  // The FATs start at sector 32 and at 32 + sectors_per_fat. Only their first sectors need
  // writing, since zero entries mean free clusters.
  for (uint32_t fat = 0; fat < kFat32FatCount; ++fat) {
    if (!WriteChecked(steps, volume, kFat32ReservedSectors + fat * layout.sectors_per_fat, bytes,
                      first_fat, back, "Format32 fat write fail : %d",
                      "Format32 Boot Read 0 fail : %d", "Format32 Boot compare fail : %d")) {
      return 0;
    }
  }
  // Without a label the root directory stays all zero, which is a valid empty directory.
  if (HasFatLabel(label)) {
    std::vector<uint8_t> root_sector(bytes, 0);
    std::copy(name.begin(), name.end(), root_sector.begin());
    StampFatLabelEntry(root_sector.data(), now);
    if (!WriteChecked(steps, volume, root, bytes, root_sector, back,
                      "Format32 Write Root Dir fail : %d", "Format32 Read Root Dir fail : %d",
                      "Format32 compare Root Dir fail : %d")) {
      return 0;
    }
  }
  return steps.Finish() ? 1 : 0;
}

}  // namespace station
