#include "platform/named_semaphore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace platform {

namespace {

// Every process of the machine sees the same memory-backed folder; /tmp where there is none.
// STATION_SHARED_FOLDER names another one, so that programs running side by side (test programs
// on a fake clock, two stations on one machine) can be kept from meeting on one lock.
std::string SharedFolder() {
  const char* chosen = std::getenv(kSharedFolderVariable);
  if (chosen != nullptr && chosen[0] != '\0') return chosen;
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

// A name becomes one file name: path separators would open a different file per spelling.
bool NameUsable(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::unique_ptr<NamedSemaphore> NamedSemaphore::Open(const std::string& name, std::string* error,
                                                     const std::string& folder) {
  if (!NameUsable(name)) {
    if (error != nullptr) *error = "semaphore name \"" + name + "\" is not a plain name";
    return nullptr;
  }
  // The lock lives on an open file description: the kernel drops it when the holder's process
  // ends, however it ends, which a counting semaphore in shared memory would not do.
  std::string path = (folder.empty() ? SharedFolder() : folder) + "/" + name + ".sem";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error != nullptr) *error = "cannot open semaphore file " + path + ": " + strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(fd, std::move(path)));
}

NamedSemaphore::NamedSemaphore(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

NamedSemaphore::~NamedSemaphore() {
  Release();
  close(fd_);
}

NamedSemaphore::Wait NamedSemaphore::Acquire(uint64_t timeout_ms, uint32_t poll_ms) {
  if (held_) return Wait::kAcquired;
  const uint64_t began = TickCountMs();
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return Wait::kAcquired;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return Wait::kFailed;
    if (TickCountMs() - began >= timeout_ms) return Wait::kTimedOut;
    Sleep(poll_ms == 0 ? 1 : poll_ms);
  }
}

void NamedSemaphore::Release() {
  if (!held_) return;
  flock(fd_, LOCK_UN);
  held_ = false;
}

}  // namespace platform
