/*
 * Holds one process-wide folder setting behind a mutex. Readers get a copy, so a later swap does
 * not alter what they hold.
 */
#include "platform/device_folders.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

class FolderSetting {
 public:
  DeviceFolders Get() {
    std::lock_guard lock(mutex_);
    return folders_;
  }
  DeviceFolders Exchange(DeviceFolders folders) {
    std::lock_guard lock(mutex_);
    return std::exchange(folders_, std::move(folders));
  }

 private:
  std::mutex mutex_;
  DeviceFolders folders_;
};

FolderSetting& Setting() {
  static FolderSetting setting;
  return setting;
}

}  // namespace

DeviceFolders CurrentDeviceFolders() {
  return Setting().Get();
}

ScopedDeviceFolders::ScopedDeviceFolders(DeviceFolders folders)
    : previous_(Setting().Exchange(std::move(folders))) {}

ScopedDeviceFolders::~ScopedDeviceFolders() {
  // Puts back what the constructor swapped out; overlapping scopes must therefore end in reverse
  // order of creation.
  Setting().Exchange(std::move(previous_));
}

}  // namespace platform
