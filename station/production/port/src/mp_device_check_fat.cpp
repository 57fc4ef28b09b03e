// The file-system check after the format step.
#include <vector>

#include "platform/clock.h"
#include "platform/drive_letters.h"
#include "platform/volume_identity.h"
#include "station/device/drive_transport.h"
#include "station/format/cluster_check.h"
#include "station/format/format_driver.h"
#include "station/port/mp_device.h"

namespace station::port {

namespace {

// The file system the volume's first sector names; kNone when it cannot be read.
platform::FileSystemName VolumeFileSystem(char letter) {
  CDriveTransport volume;
  if (!volume.OpenVolume(letter)) return platform::FileSystemName::kNone;
  platform::PartitionInformation partition;
  std::vector<uint8_t> sector(512, 0);
  // The order matters: the partition must be read before its offset is used, and the sector number
  // must fit 32 bits before it is narrowed. An offset of 1048576 bytes gives sector 2048.
  if (!platform::GetPartitionInfo(volume.GetHandle(), partition) ||
      partition.starting_offset / 512 > 0xFFFFFFFFu ||
      !volume.ReadSectors(sector.data(), 512,
                          static_cast<uint32_t>(partition.starting_offset / 512))) {
    return platform::FileSystemName::kNone;
  }
  return platform::BootSectorFileSystem(sector);
}

}  // namespace

// Waits, makes the host drop its view of the volume, restarts the drive, then judges the volume by
// the file system its first sector names. True also when the check is switched off; an unreadable
// or unknown file system fails.
bool CMPDevice::CheckFat() {
  if (run_settings_.Check_FAT32 == 0) return true;
  CFormatDriver waits;
  // Lets a stop request reach the wait, which would otherwise know nothing of this port.
  waits.stop_requested = [this] { return IsStopRequested() != 0; };
  if (!waits.Wait(kVerifyFirstWaitMs)) return false;
  const char letter = static_cast<char>(port_record_.drive_letter);
  // The host forgets what it held of the volume, and the drive is started afresh.
  {
    CDriveTransport volume;
    if (!volume.OpenVolume(letter)) return false;
    volume.LockVolume();
    volume.UpdateDiskProperties();
    volume.UnlockVolume();
    volume.DismountVolume();
  }
  {
    CDriveTransport volume;
    if (!volume.OpenVolume(letter)) return false;
    volume.StartStopUnit(1);
    volume.StartStopUnit(0);
  }
  switch (VolumeFileSystem(letter)) {
    case platform::FileSystemName::kFat32:
      return CheckClusterSize(letter);
    case platform::FileSystemName::kFat16: {
      uint32_t used = 0;
      // A FAT16 volume passes only if nothing on it is in use.
      return CapacityText(letter, &used) && used == 0;
    }
    case platform::FileSystemName::kNtfs:
    case platform::FileSystemName::kExfat: {
      uint64_t total = 0;
      uint64_t free = 0;
      // For NTFS and exFAT a readable, non-zero total size is enough; the free space is fetched
      // but not judged.
      return platform::GetDiskFreeSpace(letter, total, free) && total > 0;
    }
    default:
      return false;
  }
}

}  // namespace station::port
