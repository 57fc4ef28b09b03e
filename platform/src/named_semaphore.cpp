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
                                                     const std::string& folder, uint32_t count) {
  if (!NameUsable(name) || count == 0) {
    if (error != nullptr) {
      *error = count == 0 ? "semaphore \"" + name + "\" of no places"
                          : "semaphore name \"" + name + "\" is not a plain name";
    }
    return nullptr;
  }
  // The lock lives on an open file description: the kernel drops it when the holder's process
  // ends, however it ends, which a counting semaphore in shared memory would not do. Place 0 is
  // the file of the name itself, so a semaphore of one place is the file it always was.
  std::string path = (folder.empty() ? SharedFolder() : folder) + "/" + name + ".sem";
  std::vector<int> fds;
  for (uint32_t place = 0; place < count; ++place) {
    const std::string file = place == 0 ? path : path + "." + std::to_string(place);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (error != nullptr) *error = "cannot open semaphore file " + file + ": " + strerror(errno);
      for (int opened : fds) close(opened);
      return nullptr;
    }
    fds.push_back(fd);
  }
  return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::move(fds), std::move(path)));
}

NamedSemaphore::NamedSemaphore(std::vector<int> fds, std::string path)
    : fds_(std::move(fds)), path_(std::move(path)) {}

NamedSemaphore::~NamedSemaphore() {
  Release();
  for (int fd : fds_) close(fd);
}

NamedSemaphore::Wait NamedSemaphore::TryPlaces() {
  for (int fd : fds_) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held_fd_ = fd;
      return Wait::kAcquired;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return Wait::kFailed;
  }
  return Wait::kTimedOut;
}

NamedSemaphore::Wait NamedSemaphore::Acquire(uint64_t timeout_ms, uint32_t poll_ms) {
  const uint64_t began = TickCountMs();
  return AcquireUnless([&] { return TickCountMs() - began >= timeout_ms; }, poll_ms);
}

NamedSemaphore::Wait NamedSemaphore::AcquireUnless(const std::function<bool()>& give_up,
                                                   uint32_t poll_ms) {
  if (held()) return Wait::kAcquired;
  for (;;) {
    const Wait tried = TryPlaces();
    if (tried != Wait::kTimedOut) return tried;
    if (give_up && give_up()) return Wait::kTimedOut;
    PauseForOthers(poll_ms == 0 ? 1 : poll_ms);
  }
}

void NamedSemaphore::Release() {
  if (!held()) return;
  flock(held_fd_, LOCK_UN);
  held_fd_ = -1;
}

}  // namespace platform
