#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/named_semaphore.h"

namespace platform::testing {

// Gives this test process machine-wide semaphores of its own: test programs run side by side on
// fake clocks, and a lock another program holds for real would look held for ever to them. Child
// processes inherit the folder through the environment.
class IsolatedSharedFolder {
 public:
  IsolatedSharedFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("station_shared_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    setenv(kSharedFolderVariable, path_.c_str(), 1);
  }
  ~IsolatedSharedFolder() {
    unsetenv(kSharedFolderVariable);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  IsolatedSharedFolder(const IsolatedSharedFolder&) = delete;
  IsolatedSharedFolder& operator=(const IsolatedSharedFolder&) = delete;

  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace platform::testing
