#include "platform/run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend_registry.h"
#include "platform/clock.h"

namespace platform {

namespace {

// How long a refused run waits for a holder that has the lock but has not named itself yet: the
// holder writes its name right after it takes the lock, so this is only ever the gap between two
// system calls of another process.
constexpr uint64_t kNameWaitMs = 2000;
constexpr uint32_t kNamePollMs = 20;
constexpr size_t kNameLimit = 256;
constexpr const char* kPidMark = ", pid ";

std::string ReadName(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[kNameLimit] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return {};
  std::string name(text, static_cast<size_t>(n));
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  return name;
}

void WriteName(const std::string& path, const std::string& name) {
  // Another descriptor of the lock's file: closing it leaves the lock, which lives on the
  // semaphore's own open file, as it is.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  const std::string line = name + "\n";
  // The name is a courtesy to the runs this one turns away; the lock holds without it.
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

// Whether the name is one a live holder wrote: a name without a process id is taken as it is; one
// whose process is gone was left by a holder that was killed (the lock died with it).
bool NamesALiveHolder(const std::string& name) {
  if (name.empty()) return false;
  const size_t mark = name.rfind(kPidMark);
  if (mark == std::string::npos) return true;
  const char* digits = name.c_str() + mark + std::strlen(kPidMark);
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  if (end == digits || pid <= 0) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A device path as one plain file name: "/dev/sg3" gives "production_dev_sg3".
std::string DriveLockName(const std::string& device_path) {
  std::string name = kProductionLockName;
  name += '_';
  for (char c : device_path) {
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  }
  return name;
}

}  // namespace

RunLock::RunLock(std::unique_ptr<NamedSemaphore> semaphore) : semaphore_(std::move(semaphore)) {}

RunLock::~RunLock() {
  // Cleared while still held: a run that finds the name empty knows the lock is on its way back.
  const int fd = open(semaphore_->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) close(fd);
  semaphore_->Release();
}

RunLock::Attempt RunLock::Take(const std::string& name, const std::string& folder,
                               const std::string& who) {
  Attempt attempt;
  std::string problem;
  std::unique_ptr<NamedSemaphore> semaphore = NamedSemaphore::Open(name, &problem, folder);
  if (semaphore == nullptr) {
    attempt.text = problem;
    return attempt;
  }
  const uint64_t began = TickCountMs();
  for (;;) {
    switch (semaphore->Acquire(0)) {
      case NamedSemaphore::Wait::kAcquired:
        WriteName(semaphore->path(), who + kPidMark + std::to_string(getpid()));
        attempt.outcome = Outcome::kHeld;
        attempt.lock.reset(new RunLock(std::move(semaphore)));
        return attempt;
      case NamedSemaphore::Wait::kFailed:
        attempt.text = "cannot lock " + semaphore->path() + ": " + std::strerror(errno);
        return attempt;
      case NamedSemaphore::Wait::kTimedOut:
        break;
    }
    attempt.outcome = Outcome::kInUse;
    attempt.text = ReadName(semaphore->path());
    if (NamesALiveHolder(attempt.text)) return attempt;
    if (TickCountMs() - began >= kNameWaitMs) break;
    // The holder names itself: a pause it may hold still while the holder can still run.
    PauseForOthers(kNamePollMs);
  }
  attempt.text = "a run that does not name itself, which holds " + semaphore->path();
  return attempt;
}

RunLock::Attempt RunLock::TakeDrive(const std::string& device_path, const std::string& who) {
  const PathBackendMatch match = MatchPathBackend(device_path);
  if (!match.prefixed) return Take(DriveLockName(device_path), std::string(), who);
  Attempt attempt;
  if (!match.registered) {
    attempt.text = NoBackendText(device_path);
    return attempt;
  }
  std::string folder;
  uint32_t os_error = 0;
  if (match.backends.lock_folder == nullptr) {
    return Take(DriveLockName(device_path), std::string(), who);
  }
  if (!match.backends.lock_folder(match.target, folder, os_error)) {
    attempt.text =
        "no drive at " + device_path + " to lock (error " + std::to_string(os_error) + ")";
    return attempt;
  }
  return Take(kProductionLockName, folder, who);
}

}  // namespace platform
