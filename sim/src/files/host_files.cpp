/*
 * Decides whether an operation on a drive's file meets a planned fault, writes such files, and
 * keeps the first failure for the drive to fetch. Each HostDiskScope registers its state in one
 * process-wide registry, which matches a path to a scope by folder. WriteHostFile asks through
 * CheckHost first, then appends or replaces, and notes real errors in the same place as planned
 * ones. The registry's mutex guards the registered states, so counting, pausing and taking a
 * failure work across threads.
 */
#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

struct HostDiskScope::State {
  std::string folder;
  HostDisk disk;
  uint64_t counted = 0;  // operations the fault touched
  bool paused = false;
  std::optional<HostFileFault> failure;
};

namespace {

// The scopes of the drives open in this process, newest last; one lock for all, held for a
// lookup and a count only.
class HostDiskRegistry {
 public:
  static HostDiskRegistry& Instance() {
    static HostDiskRegistry registry;
    return registry;
  }
  void Add(const std::shared_ptr<HostDiskScope::State>& state) {
    const std::lock_guard<std::mutex> held(mutex_);
    scopes_.push_back(state);
  }
  void Remove(const HostDiskScope::State* state) {
    const std::lock_guard<std::mutex> held(mutex_);
    // Matches by address, not by folder: when two scopes share a folder, the other one stays
    // registered with its own count and failure.
    std::erase_if(scopes_, [state](const auto& entry) { return entry.get() == state; });
  }
  // Runs `work` on the newest scope whose folder holds `path`, under the lock; false when none.
  template <typename Work>
  bool With(const std::string& path, Work work) {
    // The mutex is not recursive, so `work` must not call HostError, NoteHostFailure or anything
    // else that locks the registry.
    const std::lock_guard<std::mutex> held(mutex_);
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      const std::string& folder = (*it)->folder;
      // The slash test keeps sibling folders apart: "/d/a" holds "/d/a/x" but not "/d/ab/x". The
      // folder's own path does not match either.
      if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
        work(**it);
        return true;
      }
    }
    return false;
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<HostDiskScope::State>> scopes_;
};

// The errno of a fault for an operation it touches; 0 for one it lets go.
int FaultError(HostDiskFault fault, HostOperation operation) {
  switch (fault) {
    case HostDiskFault::kNone:
      return 0;
    case HostDiskFault::kFull:
      // A full disk still reads and removes, and HostError does not count those operations.
      return operation == HostOperation::kWrite ? ENOSPC : 0;
    case HostDiskFault::kReadOnly:
      return operation == HostOperation::kRead ? 0 : EROFS;
    case HostDiskFault::kIoError:
      return EIO;
  }
  return 0;
}

}  // namespace

HostDiskScope::HostDiskScope(std::string folder, const HostDisk& disk)
    : state_(std::make_shared<State>()) {
  // With expects a slash right after the stored folder, so trailing ones are cut: kept as "/d/a/",
  // the folder would not match "/d/a/x".
  state_->folder = std::move(folder);
  while (state_->folder.size() > 1 && state_->folder.back() == '/') state_->folder.pop_back();
  state_->disk = disk;
  HostDiskRegistry::Instance().Add(state_);
}

HostDiskScope::~HostDiskScope() {
  HostDiskRegistry::Instance().Remove(state_.get());
}

void HostDiskScope::Change(const HostDisk& disk) {
  const std::lock_guard<std::mutex> held(HostDiskRegistry::Instance().mutex());
  state_->disk = disk;
  // Only the count starts anew; a failure noted earlier still waits for TakeFailure.
  state_->counted = 0;
}

void HostDiskScope::Pause(bool paused) {
  const std::lock_guard<std::mutex> held(HostDiskRegistry::Instance().mutex());
  state_->paused = paused;
}

std::optional<HostFileFault> HostDiskScope::TakeFailure() {
  const std::lock_guard<std::mutex> held(HostDiskRegistry::Instance().mutex());
  // Fetching and clearing under one lock means that a failure noted by another thread is either
  // returned now or kept for the next call.
  return std::exchange(state_->failure, std::nullopt);
}

int HostError(const std::string& path, HostOperation operation) {
  int error = 0;
  HostDiskRegistry::Instance().With(path, [&](HostDiskScope::State& state) {
    const int fault = state.paused ? 0 : FaultError(state.disk.fault, operation);
    if (fault == 0) return;
    // With `after` 2, the first two touched operations raise the count to 2 and pass; the third
    // finds 2 < 2 false and fails, as do later ones until Change.
    if (state.counted < state.disk.after) {
      ++state.counted;
      return;
    }
    error = fault;
  });
  return error;
}

void NoteHostFailure(const std::string& path, HostOperation operation, int error) {
  HostDiskRegistry::Instance().With(path, [&](HostDiskScope::State& state) {
    // This holds for the host's real errors too: while paused they are dropped.
    if (state.failure || state.paused) return;
    state.failure = HostFileFault{path, operation != HostOperation::kRead, std::strerror(error)};
  });
}

int CheckHost(const std::string& path, HostOperation operation) {
  const int error = HostError(path, operation);
  if (error != 0) NoteHostFailure(path, operation, error);
  return error;
}

namespace {

// 0 when every byte reached the file at `position` (the end for -1), else the errno.
int WriteAll(int descriptor, std::span<const uint8_t> bytes, off_t position) {
  size_t done = 0;
  // A write may take only part of the bytes. With 30 of 80 bytes put at position 100, the next
  // pwrite puts the other 50 at 130.
  while (done < bytes.size()) {
    const ssize_t put = position < 0
                            ? ::write(descriptor, bytes.data() + done, bytes.size() - done)
                            : ::pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                                       position + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as a full disk instead of looping without
    // progress.
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(put);
  }
  return 0;
}

int Append(const std::string& path, std::span<const uint8_t> bytes) {
  // Opened without O_TRUNC, so the old records stay; the new bytes start at the size that fstat
  // reports.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return errno;
  struct stat info {};
  int error = ::fstat(descriptor, &info) == 0 ? 0 : errno;
  if (error == 0) error = WriteAll(descriptor, bytes, info.st_size);
  // A record cut in the middle would be read as one: the file keeps its old end.
  if (error != 0) (void)::ftruncate(descriptor, info.st_size);
  if (::close(descriptor) != 0 && error == 0) error = errno;
  return error;
}

int Replace(const std::string& path, std::span<const uint8_t> bytes) {
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the X's in `temporary` itself. The file lies in the target's folder, so the
  // rename stays inside one file system.
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return errno;
  // mkstemp creates the file for its owner only; this gives it the mode that Append uses.
  int error = ::fchmod(descriptor, 0644) == 0 ? 0 : errno;
  if (error == 0) error = WriteAll(descriptor, bytes, 0);
  // Closing can still report a failed write, so it comes before the rename; an earlier error is
  // kept over this one.
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace

int WriteHostFile(const std::string& path, std::span<const uint8_t> bytes, bool append) {
  // A planned fault returns before the folder is made or the file touched, and CheckHost has noted
  // it already.
  if (const int error = CheckHost(path, HostOperation::kWrite)) return error;
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  int error = made ? made.value() : 0;
  if (error == 0) error = append ? Append(path, bytes) : Replace(path, bytes);
  if (error != 0) NoteHostFailure(path, HostOperation::kWrite, error);
  return error;
}

std::string HostFailureText(const std::string& path, HostOperation operation, int error) {
  const char* what = operation == HostOperation::kRead    ? "cannot be read"
                     : operation == HostOperation::kWrite ? "cannot be written"
                                                          : "cannot be removed";
  return path + ": " + what + ": " + std::strerror(error);
}

}  // namespace sim
