#pragma once

#include <optional>
#include <string>
#include <string_view>

// The lock of a drive or station folder. Every change that reads a file of the folder, changes it
// and writes it back holds the lock from the read to the write, so that two changes (from two
// threads or two processes) never both start from the same file and lose one of them. Readers do
// not lock: a file is replaced in one rename, so a reader sees it before or after a change.
namespace sim {

// The lock file, created in the folder on first use and left there.
inline constexpr std::string_view kLockFileName = ".lock";

class FolderLock {
 public:
  // Waits until no other holder (thread or process) has the folder's lock, then holds it. Empty
  // with a reason when the lock file cannot be opened or locked.
  static std::optional<FolderLock> Take(const std::string& folder, std::string* reason);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace sim
