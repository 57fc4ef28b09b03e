#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/api.h"

namespace platform {

// The environment variable that names the folder of the machine-wide semaphores in place of the
// shared memory folder.
inline constexpr const char* kSharedFolderVariable = "STATION_SHARED_FOLDER";

// A counting semaphore shared by every process of the machine under one name: up to `count`
// holders at once (one file lock per place). A holder that dies releases its place with its
// process, so a crashed station never blocks the next run; a holder that hangs is met by the
// bounded wait of Acquire.
class PLATFORM_API NamedSemaphore {
 public:
  enum class Wait { kAcquired, kTimedOut, kFailed };

  // Opens the semaphore `name` of `count` places (created on first use) in the machine's shared
  // folder (the one STATION_SHARED_FOLDER names, else /dev/shm), or in `folder` when it is not
  // empty. Every user of one name must give the same count. Null with `*error` naming the cause
  // when it cannot.
  static std::unique_ptr<NamedSemaphore> Open(const std::string& name, std::string* error,
                                              const std::string& folder = {}, uint32_t count = 1);
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Takes a place, trying every `poll_ms` for up to `timeout_ms` on the current clock (its pauses
  // are waits for the holders: PauseForOthers).
  Wait Acquire(uint64_t timeout_ms, uint32_t poll_ms = 50);
  // Takes a place, trying every `poll_ms` on the current clock until `give_up` answers true
  // (then kTimedOut): a wait that a stop request ends.
  Wait AcquireUnless(const std::function<bool()>& give_up, uint32_t poll_ms = 50);
  // Gives the semaphore back; nothing when this object does not hold it.
  void Release();
  bool held() const { return held_fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  NamedSemaphore(std::vector<int> fds, std::string path);
  // One attempt at every place; kFailed when a lock fails for another reason than being held.
  Wait TryPlaces();
  std::vector<int> fds_;
  int held_fd_ = -1;  // the place this object holds; -1 when it holds none
  std::string path_;
};

}  // namespace platform
