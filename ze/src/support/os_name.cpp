/*
 * Builds the operating-system text for the log header. The version is read from the running
 * system, matched to a product name by platform, version numbers and build, and joined with its
 * service-pack text. Naming is kept apart from reading, so a version from elsewhere can be named
 * the same way.
 */
#include "support/os_name.h"

#include <sys/utsname.h>

#include <cstdio>

namespace ze {

namespace {

struct NtName {
  uint32_t major;
  uint32_t minor;
  const char* name;
};

constexpr NtName kNtNames[] = {
    {3, 51, "Windows NT 3.51"}, {4, 0, "Windows NT 4"},        {5, 0, "Windows 2000"},
    {5, 1, "Windows XP"},       {5, 2, "Windows Server 2003"}, {6, 0, "Windows Vista"},
    {6, 1, "Windows 7"},        {6, 2, "Windows 8"},           {6, 3, "Windows 8.1"},
};

// Windows 11 still reports version 10.0, so only the build number tells it from Windows 10.
constexpr uint32_t kWindows11Build = 22000;

// The name and what follows it ("\t", or "\n" for the first Windows 95); null when none applies.
const char* NameOf(const OsVersion& version, const char** separator) {
  *separator = "\t";
  switch (version.platform) {
    case OsVersion::Platform::kWindows9x:
      if (version.major != 4) return nullptr;
      if (version.minor < 10) {
        if (version.build == 950) {
          *separator = "\n";
          return "Windows 95";
        }
        // The higher bound is tested first, as a build above 1080 is also above 950: 1000 gives
        // SP1, 1111 gives OSR2, and a build below 950 gives no name.
        if (version.build > 1080) return "Windows 95 OSR2";
        if (version.build > 950) return "Windows 95 SP1";
        return nullptr;
      }
      if (version.minor == 10) {
        if (version.build == 1998) return "Windows 98";
        // Same order as for Windows 95: 2222 is SE, 2000 is SP1, exactly 2182 is still SP1.
        if (version.build > 2182) return "Windows 98 SE";
        if (version.build > 1998) return "Windows 98 SP1";
        return nullptr;
      }
      return version.minor == 90 ? "Windows ME" : nullptr;
    case OsVersion::Platform::kWindowsNt:
      for (const NtName& entry : kNtNames) {
        if (entry.major == version.major && entry.minor == version.minor) return entry.name;
      }
      if (version.major == 10 && version.minor == 0) {
        return version.build >= kWindows11Build ? "Windows 11" : "Windows 10";
      }
      return nullptr;
    case OsVersion::Platform::kLinux:
      return "Linux";
    case OsVersion::Platform::kOther:
      break;
  }
  return nullptr;
}

}  // namespace

int OsNameOf(const OsVersion& version, std::string* text) {
  if (text == nullptr) return 0;
  // Whatever the buffer held before is not part of the name.
  text->clear();
  const char* separator = nullptr;
  // The separator goes in only after a name; without one the service-pack text stands alone.
  if (const char* name = NameOf(version, &separator)) {
    *text = name;
    *text += separator;
  }
  *text += version.service_pack;
  return 1;
}

OsVersion CurrentOsVersion() {
  OsVersion version;
  utsname system{};
  // On failure the version stays at its defaults, platform kOther and an empty service pack, which
  // names as an empty text.
  if (uname(&system) != 0) return version;
  version.platform = OsVersion::Platform::kLinux;
  unsigned major = 0, minor = 0;
  // Both numbers must parse or both stay 0. A release "6.1.0-13" gives 6 and 1, and the final text
  // is "Linux", a tab and "6.1.0-13".
  if (std::sscanf(system.release, "%u.%u", &major, &minor) == 2) {
    version.major = major;
    version.minor = minor;
  }
  version.service_pack = system.release;
  return version;
}

int GetOsName(std::string* text) {
  return OsNameOf(CurrentOsVersion(), text);
}

}  // namespace ze
