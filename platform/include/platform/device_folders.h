#pragma once

#include <string>

#include "platform/api.h"

// Where the Linux device backends look for the machine's devices. The station keeps the defaults;
// a test points them at a fake tree in a temporary folder.
namespace platform {

struct DeviceFolders {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
  std::string mountinfo = "/proc/self/mountinfo";
  // Volume labels as udev publishes them: one link per label, named by the label.
  std::string labels = "/dev/disk/by-label";
  // Drive letters: the entry "<volumes>/E" is drive E: (drive_letters.h).
  std::string volumes = "/run/station/volumes";
};

// The folders in force: the defaults unless a ScopedDeviceFolders replaced them.
PLATFORM_API DeviceFolders CurrentDeviceFolders();

// Puts folders in place for the lifetime of this object and restores the previous ones after.
class PLATFORM_API ScopedDeviceFolders {
 public:
  explicit ScopedDeviceFolders(DeviceFolders folders);
  ~ScopedDeviceFolders();
  ScopedDeviceFolders(const ScopedDeviceFolders&) = delete;
  ScopedDeviceFolders& operator=(const ScopedDeviceFolders&) = delete;

 private:
  DeviceFolders previous_;
};

}  // namespace platform
