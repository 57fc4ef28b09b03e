#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/api.h"

namespace platform {

// The environment variable that names the folder of the machine-wide semaphores in place of the
// shared memory folder.
inline constexpr const char* kSharedFolderVariable = "STATION_SHARED_FOLDER";

// A semaphore of count one shared by every process of the machine under one name. A holder that
// dies releases it with its process, so a crashed station never blocks the next run; a holder
// that hangs is met by the bounded wait of Acquire.
class PLATFORM_API NamedSemaphore {
 public:
  enum class Wait { kAcquired, kTimedOut, kFailed };

  // Opens the semaphore `name` (created on first use) in the machine's shared folder (the one
  // STATION_SHARED_FOLDER names, else /dev/shm), or in `folder` when it is not empty. Null with
  // `*error` naming the cause when it cannot.
  static std::unique_ptr<NamedSemaphore> Open(const std::string& name, std::string* error,
                                              const std::string& folder = {});
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Takes the semaphore, trying every `poll_ms` on the current clock for up to `timeout_ms`.
  Wait Acquire(uint64_t timeout_ms, uint32_t poll_ms = 50);
  // Gives the semaphore back; nothing when this object does not hold it.
  void Release();
  bool held() const { return held_; }
  const std::string& path() const { return path_; }

 private:
  NamedSemaphore(int fd, std::string path);
  int fd_;
  std::string path_;
  bool held_ = false;
};

}  // namespace platform
