#include "folder_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "host_files.h"
#include "reason.h"

namespace sim {

std::optional<FolderLock> FolderLock::Take(const std::string& folder, std::string* reason_out) {
  Reason reason(reason_out);
  const std::string path = (std::filesystem::path(folder) / kLockFileName).string();
  // Each Take opens the file anew: flock locks of two open files exclude each other also inside
  // one process, so threads are kept apart as processes are.
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    const int error = errno;
    NoteHostFailure(path, HostOperation::kWrite, error);
    reason.Fail("cannot open the lock file " + path + ": " + std::strerror(error));
    return std::nullopt;
  }
  int result = 0;
  do {
    result = ::flock(descriptor, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    reason.Fail("cannot lock " + path + ": " + std::strerror(errno));
    ::close(descriptor);
    return std::nullopt;
  }
  return FolderLock(descriptor);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  // Closing the file gives the lock up.
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace sim
