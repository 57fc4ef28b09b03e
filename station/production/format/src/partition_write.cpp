// The partition sector written to the drive, and the host made to read it.
#include <cstdio>

#include "last_error_number.h"
#include "platform/clock.h"
#include "platform/device_open.h"
#include "platform/disk_controls.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "station/format/format_driver.h"
#include "station/format/sector_io.h"

namespace station {

namespace {

// No pause follows the last attempt, so 200 attempts make 199 pauses, about 20 seconds in all.
constexpr int kPhysicalDriveAttempts = 200;
constexpr uint32_t kPhysicalDriveRetryMs = 100;

HANDLE OpenVolumeOf(char letter) {
  char path[8];
  // The path takes 6 characters and its terminating zero, which fits the 8 bytes. The caller
  // closes the handle.
  std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
  return platform::OpenDevice(path);
}

}  // namespace

bool CFormatDriver::WritePartitionTable(uint32_t file_system, char drive_letter,
                                        uint32_t start_lba) {
  PartitionSector sector;
  if (!BuildPartitionSector(file_system, volume_size, start_lba, sector)) {
    WriteFormatLine(log, "Format no partition of %llu sectors from %u for file system %u",
                    static_cast<unsigned long long>(volume_size), start_lba, file_system);
    return false;
  }
  HANDLE volume = OpenVolumeOf(drive_letter);
  if (volume == nullptr) {
    WriteFormatLine(log, "Format open disk fail : %d", LastErrorNumber());
    return false;
  }
  // From here on volume_size counts the partition's sectors, no longer the size the sector was
  // built from: with a start of 128, 2097152 becomes 2088322.
  volume_size = sector.partition_sectors;
  // The handle reaches the whole drive: sector 0 of the drive, whatever the volume.
  VolumeFile drive{volume, 0, 0};
  const bool written = WriteSectors(drive, 0, 512, sector.bytes.data(), 1);
  // Logged before the close, which could replace the last error.
  if (!written) WriteFormatLine(log, "Format write partition table fail : %d", LastErrorNumber());
  platform::CloseDrive(volume);
  return written;
}

// Goes from the drive letter to the device number and from there to the physical drive, which is
// locked, dismounted, updated and unlocked in that order. The volume's handle is closed before the
// drive is opened.
bool CFormatDriver::RefreshVolume(char drive_letter) {
  HANDLE volume = OpenVolumeOf(drive_letter);
  if (volume == nullptr) {
    WriteFormatLine(log, "ReFresh Open disk fail : %d", LastErrorNumber());
    return false;
  }
  platform::StorageDeviceNumber number;
  const bool numbered = platform::GetStorageDeviceNumber(volume, number);
  // Kept now because CloseDrive may change the last error before it is logged.
  const int number_error = LastErrorNumber();
  platform::CloseDrive(volume);
  if (!numbered) {
    WriteFormatLine(log, "ReFresh get device number fail : %d", number_error);
    return false;
  }
  char path[40];
  std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%u", number.device_number);
  HANDLE drive = nullptr;
  for (int attempt = 1; drive == nullptr; ++attempt) {
    drive = platform::OpenDevice(path);
    if (drive != nullptr) break;
    // A false from Wait ends the retries at once, with the same log line as running out of
    // attempts.
    if (attempt == kPhysicalDriveAttempts || !Wait(kPhysicalDriveRetryMs)) {
      WriteFormatLine(log, "ReFresh Open physical drive fail : %d", LastErrorNumber());
      return false;
    }
  }
  // Both ways the original chose by Windows version make the host read the partition table
  // again; here the version code is 0, which took the drive-layout way.
  const bool layout_way = WindowsVersionCode() < 51;
  // Doubles as the result: it stays null on success, and otherwise holds the log text of the first
  // step that failed.
  const char* failure = nullptr;
  bool locked = false;
  // The assignment inside the condition is intended: `locked` remembers that the cleanup below
  // owes an unlock if the dismount or the update fails.
  if (!(locked = platform::LockVolume(drive))) {
    failure = "ReFresh lock volume fail : %d";
  } else if (!platform::DismountVolume(drive)) {
    failure = "ReFresh dismount volume fail : %d";
  } else if (!platform::UpdateDiskProperties(drive)) {
    // The version changes only the wording of the log; the same update call was made either way.
    failure =
        layout_way ? "ReFresh set drive layout fail : %d" : "ReFresh update properties fail : %d";
  } else if (!platform::UnlockVolume(drive)) {
    failure = "ReFresh unlock volume fail : %d";
    // The unlock has been tried and is not repeated in the cleanup.
    locked = false;
  } else {
    locked = false;
  }
  // Comes before the cleanup so that the number logged belongs to the failed step.
  if (failure != nullptr) WriteFormatLine(log, failure, LastErrorNumber());
  if (locked) platform::UnlockVolume(drive);
  platform::CloseDrive(drive);
  return failure == nullptr;
}

}  // namespace station
