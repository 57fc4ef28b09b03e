/*
 * Reads a module file's version as dotted text and finds where the library itself lies on disk.
 * The platform layer does the file and module lookups; the code here formats the result and
 * supplies an address inside the library.
 */
#include "support/version_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/file_version.h"
#include "platform/program_folder.h"

namespace ze {

namespace {

// The device library's own version: 1.0.0.0, kept in the library file where GetFileVersionText
// finds it.
[[gnu::used]] constexpr auto kLibraryVersionRecord = platform::MakeVersionRecord({0x00010000, 0});

std::string VersionText(uint32_t ms, uint32_t ls) {
  char text[48];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return text;
}

}  // namespace

int GetFileVersionText(const char* path, std::string* text) {
  if (path == nullptr || text == nullptr) return 0;
  platform::FileVersion version;
  platform::ReadFileVersion(path, &version);
  *text = VersionText(version.most, version.least);
  return 1;
}

std::string LibraryFilePath() {
  // The function's own address serves as the key: it lies in this module, so the lookup finds the
  // file that holds this code.
  return platform::ModuleFilePath(reinterpret_cast<const void*>(&LibraryFilePath));
}

std::string LibraryFilesFolder() {
  return platform::ModuleFilesFolder(reinterpret_cast<const void*>(&LibraryFilePath));
}

}  // namespace ze
