/*
 * Carries a format through its device and volume handling: reading the storage device, opening and
 * locking the volume, and releasing it at the end. ReadDevice uses a handle of its own, while
 * OpenVolume leaves its handle and lock in volume_ and locked_ for the caller to work with until
 * Finish. Steps that fail log a text with the last error and return false without undoing
 * anything, because the destructor releases whatever those two members still record.
 */
#include "volume_steps.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/device_open.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"

namespace station {

namespace {

constexpr uint32_t kDeviceSettleMs = 200;
constexpr int kOpenAttempts = 10;
constexpr uint32_t kOpenRetryMs = 200;
constexpr int kLockAttempts = 10;
constexpr uint32_t kLockRetryMs = 300;
constexpr uint32_t kFinishWaitMs = 100;

}  // namespace

VolumeSteps::~VolumeSteps() {
  // The unlock needs the handle, so it precedes the close. After a successful Finish both members
  // are cleared and nothing happens here.
  if (locked_) platform::UnlockVolume(volume_);
  if (volume_ != nullptr) platform::CloseDrive(volume_);
}

void VolumeSteps::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatLineV(log_, format, args);
  va_end(args);
}

void VolumeSteps::FailWithLastError(const char* text) {
  // Read before anything else, since logging could change it. The text must hold one conversion
  // for an int.
  uint32_t error = platform::GetLastError();
  Fail(text, static_cast<int>(error));
}

bool VolumeSteps::ReadDevice(const char* device_path, platform::DiskGeometry& geometry,
                             platform::PartitionInformation& partition) {
  HANDLE device = platform::OpenDevice(device_path);
  if (device == nullptr) {
    FailWithLastError(texts_.open_storage);
    return false;
  }
  bool read = platform::GetDriveGeometry(device, geometry);
  // Both failures are logged before the close, so the error still belongs to the failed read.
  if (!read) FailWithLastError(texts_.geometry);
  if (read) {
    read = platform::GetPartitionInfo(device, partition);
    if (!read) FailWithLastError(texts_.device_partition);
  }
  platform::CloseDrive(device);
  // Only a successful read is followed by the pause.
  if (read) platform::Sleep(kDeviceSettleMs);
  return read;
}

bool VolumeSteps::OpenVolume(char letter, platform::PartitionInformation& partition) {
  char path[8];
  std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
  for (int attempt = 1; volume_ == nullptr; ++attempt) {
    volume_ = platform::OpenDevice(path);
    if (volume_ != nullptr) break;
    // Every failed open is logged, so giving up leaves ten lines; the lock loop below logs only
    // its last failure.
    FailWithLastError(texts_.open_disk);
    if (attempt == kOpenAttempts) return false;
    platform::Sleep(kOpenRetryMs);
  }
  // Another handle holds the lock: an attempt counts once its pause has passed on the clock.
  for (int attempt = 1; !locked_;) {
    locked_ = platform::LockVolume(volume_);
    if (locked_) break;
    if (attempt == kLockAttempts) {
      FailWithLastError(texts_.lock);
      return false;
    }
    // A pause that returns false is not counted, so there can be more than ten tries at the lock.
    if (platform::PauseForOthers(kLockRetryMs)) ++attempt;
  }
  if (!platform::GetPartitionInfo(volume_, partition)) {
    // The volume stays open and locked on this path until the destructor runs.
    FailWithLastError(texts_.volume_partition);
    return false;
  }
  return true;
}

bool VolumeSteps::Finish() {
  if (!platform::DismountVolume(volume_)) {
    // locked_ is still true here, so the destructor unlocks as well as closes.
    FailWithLastError(texts_.dismount);
    return false;
  }
  // Cleared before the call, so a failed unlock is not tried again; the destructor then only
  // closes the handle.
  locked_ = false;
  if (!platform::UnlockVolume(volume_)) {
    FailWithLastError(texts_.unlock);
    return false;
  }
  platform::CloseDrive(volume_);
  // Keeps the destructor from closing the handle a second time.
  volume_ = nullptr;
  platform::Sleep(kFinishWaitMs);
  return true;
}

}  // namespace station
