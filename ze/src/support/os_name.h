#pragma once

#include <cstdint>
#include <string>

namespace ze {

// What the operating system says of its version, as the log header names it.
struct OsVersion {
  enum class Platform { kWindows9x, kWindowsNt, kLinux, kOther };
  Platform platform = Platform::kOther;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::string service_pack;  // Linux: the kernel release
};

// The name of the version, then its service-pack text: "Windows 7\tService Pack 1". A version
// without a name gives the service-pack text alone. 1, or 0 for a null text.
int OsNameOf(const OsVersion& version, std::string* text);

// The same for the system this runs on.
OsVersion CurrentOsVersion();
int GetOsName(std::string* text);

}  // namespace ze
