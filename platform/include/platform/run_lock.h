#pragma once

#include <memory>
#include <string>

#include "platform/api.h"
#include "platform/named_semaphore.h"

// A lock that one run at a time holds and that tells a run it turns away who holds it: the lock
// of a station (one production run on it at a time) and the lock of a drive (one production of
// it at a time). It is a named semaphore of one place taken with no wait; its holder writes its
// name and process id into the lock's file while it holds it.
namespace platform {

// The name of a drive's production lock: the file "production.sem" in a drive that keeps a folder
// of its own, so that every program that produces the drive meets the same file.
inline constexpr const char* kProductionLockName = "production";

class PLATFORM_API RunLock {
 public:
  enum class Outcome {
    kHeld,   // this object holds the lock
    kInUse,  // another run holds it
    kFailed  // the lock cannot be opened or taken at all
  };
  struct Attempt {
    Outcome outcome = Outcome::kFailed;
    std::unique_ptr<RunLock> lock;  // set for kHeld
    // kInUse: who holds it, as the holder named itself ("mprun, pid 4711"); kFailed: the cause.
    std::string text;
  };

  // Takes the lock `name` in `folder` (empty: the machine's shared folder, as NamedSemaphore has
  // it) with no wait, for the program `who`. A run that is refused changes nothing: it only reads
  // the holder's name. A holder that has just taken the lock gets a short wait on the clock to
  // name itself; one that never does is told as such.
  static Attempt Take(const std::string& name, const std::string& folder, const std::string& who);

  // The production lock of the drive at `device_path`: in the drive's own folder when its backend
  // keeps the drive in one (backend_registry.h), else in the machine's shared folder under a name
  // made of the path.
  static Attempt TakeDrive(const std::string& device_path, const std::string& who);

  // Clears the holder's name, then gives the lock back.
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  const std::string& path() const { return semaphore_->path(); }

 private:
  explicit RunLock(std::unique_ptr<NamedSemaphore> semaphore);
  std::unique_ptr<NamedSemaphore> semaphore_;
};

}  // namespace platform
