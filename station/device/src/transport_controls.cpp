/*
 * Sends disk and volume requests through the transport's open handle and finds the drive letter
 * that belongs to it. The search reads the handle's own device number first, then briefly opens
 * each letter of a fitting type and compares numbers; the volume's display name builds on the
 * letter found. Without an open handle the methods fail before any request goes out, and they fill
 * the caller's output only on success.
 */
#include <cstdio>

#include "platform/clock.h"
#include "platform/device_open.h"
#include "platform/disk_controls.h"
#include "platform/drive_letters.h"
#include "platform/storage_io.h"
#include "station/device/drive_transport.h"

// Storage, disk and volume controls of the open device, and the volume functions by letter.
namespace station {

namespace {

// The search starts at D, so a device whose only volume is A:, B: or C: is not found.
constexpr char kFirstSearchedLetter = 'D';
constexpr char kLastSearchedLetter = 'Z';

// Whether a letter of drive type `type` can hold the volume asked for: a CD-ROM for type 5, and a
// removable or a fixed volume, whichever was asked, for types 2 and 3.
bool LetterTypeMatches(uint32_t wanted, uint32_t type) {
  if (wanted == platform::kDriveCdRom) return type == platform::kDriveCdRom;
  return type == platform::kDriveRemovable || type == platform::kDriveFixed;
}

bool IsSearchableType(uint32_t wanted) {
  return wanted == platform::kDriveRemovable || wanted == platform::kDriveFixed ||
         wanted == platform::kDriveCdRom;
}

bool DeviceNumberOfLetter(char letter, platform::StorageDeviceNumber& number) {
  char path[8];
  // For E this gives \\.\E: without a trailing backslash, which names the volume and not its root
  // directory. Six characters and the terminating zero fit the eight bytes.
  std::snprintf(path, sizeof(path), "\\\\.\\%c:", letter);
  HANDLE volume = platform::OpenDevice(path);
  if (volume == nullptr) return false;
  // The result is kept until the handle is closed, so a failed query does not leak it.
  bool known = platform::GetStorageDeviceNumber(volume, number);
  platform::CloseDrive(volume);
  return known;
}

}  // namespace

bool CDriveTransport::GetDeviceNumber(platform::StorageDeviceNumber* record) {
  if (handle_ == nullptr || record == nullptr) return false;
  platform::StorageDeviceNumber number;
  if (!platform::GetStorageDeviceNumber(handle_, number)) return false;
  *record = number;
  return true;
}

bool CDriveTransport::GetDeviceNumber(uint32_t* device_number) {
  platform::StorageDeviceNumber record;
  if (device_number == nullptr || !GetDeviceNumber(&record)) return false;
  *device_number = record.device_number;
  return true;
}

bool CDriveTransport::FindDriveLetter(char* letter, uint32_t drive_type) {
  platform::StorageDeviceNumber own;
  if (letter == nullptr || !IsSearchableType(drive_type) || !GetDeviceNumber(&own)) return false;
  for (char candidate = kFirstSearchedLetter; candidate <= kLastSearchedLetter; ++candidate) {
    // The type test comes first because it needs no open handle: letters of other types are never
    // opened.
    if (!LetterTypeMatches(drive_type, platform::GetDriveType(candidate))) continue;
    platform::StorageDeviceNumber number;
    // A letter that cannot be opened or reports no number is passed over, and the search goes on.
    if (!DeviceNumberOfLetter(candidate, number)) continue;
    // The partition number is not compared: any volume of this device will do.
    if (number.device_type == own.device_type && number.device_number == own.device_number) {
      *letter = candidate;
      return true;
    }
  }
  return false;
}

bool CDriveTransport::GetVolumeNameOfDevice(uint32_t drive_type, std::string* name) {
  char letter = 0;
  if (name == nullptr || !FindDriveLetter(&letter, drive_type)) return false;
  *name = GetVolumeDisplayName(letter);
  return true;
}

uint64_t CDriveTransport::GetDiskSectorCount() {
  if (handle_ == nullptr) return 0;
  platform::DiskGeometry geometry;
  // Any sector size but kSectorSize gives 0, the same answer as a failure. The test also keeps a
  // zero divisor out of the division below.
  if (!platform::GetDriveGeometry(handle_, geometry) || geometry.bytes_per_sector != kSectorSize) {
    return 0;
  }
  platform::PartitionInformation partition;
  if (!platform::GetPartitionInfo(handle_, partition)) return 0;
  // The count covers the partition that the handle reports, which can be smaller than the whole
  // disk.
  return partition.partition_length / geometry.bytes_per_sector;
}

bool CDriveTransport::UpdateDiskProperties() {
  return handle_ != nullptr && platform::UpdateDiskProperties(handle_);
}

bool CDriveTransport::SetMediaRemoval(bool prevent) {
  return handle_ != nullptr && platform::SetMediaRemoval(handle_, prevent);
}

bool CDriveTransport::EjectMedia() {
  return handle_ != nullptr && platform::EjectMedia(handle_);
}

bool CDriveTransport::LockVolume() {
  if (handle_ == nullptr) return false;
  // Another handle holds the lock: an attempt counts once its pause has passed on the clock.
  for (uint32_t attempt = 1;;) {
    if (platform::LockVolume(handle_)) return true;
    // Tested between the try and the pause, so the last failure returns at once: a limit of 3
    // means three tries with two counted pauses between them.
    if (attempt >= kLockVolumeAttempts) return false;
    if (platform::PauseForOthers(kLockVolumeWaitMs)) ++attempt;
  }
}

bool CDriveTransport::UnlockVolume() {
  return handle_ != nullptr && platform::UnlockVolume(handle_);
}

bool CDriveTransport::DismountVolume() {
  return handle_ != nullptr && platform::DismountVolume(handle_);
}

std::string GetVolumeLabel(char letter) {
  std::string label;
  platform::GetVolumeLabel(letter, label);
  return label;
}

std::string GetVolumeDisplayName(char letter) {
  char drive[4];
  std::snprintf(drive, sizeof(drive), "%c:", letter);
  std::string label = GetVolumeLabel(letter);
  // A volume labelled DATA on E gives "DATA (E:)". Without a label the drive type supplies the
  // words, and a type not listed below leaves just "E:".
  if (!label.empty()) return label + " (" + drive + ")";
  switch (platform::GetDriveType(letter)) {
    case platform::kDriveRemovable:
      return std::string("Removable Disk (") + drive + ")";
    case platform::kDriveFixed:
      return std::string("Local Disk (") + drive + ")";
    case platform::kDriveCdRom:
      return std::string("CD Drive (") + drive + ")";
    default:
      break;
  }
  return std::string(drive);
}

bool CapacityText(char letter, uint32_t* used) {
  uint64_t total = 0;
  uint64_t free = 0;
  // More free than total space is refused, since the unsigned subtraction below would wrap to a
  // huge used size.
  if (used == nullptr || !platform::GetDiskFreeSpace(letter, total, free) || free > total) {
    return false;
  }
  // Whole KiB, rounded down: 1535 used bytes give 1. The 32-bit result is capped, so 5 TiB used,
  // or 5368709120 KiB, is reported as UINT32_MAX.
  uint64_t kibibytes = (total - free) / 1024;
  *used = kibibytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kibibytes);
  return true;
}

}  // namespace station
