/*
 * Turns a file's version into dotted text from the upper and lower 16 bits of two words, so
 * 0x000A0001 in most starts it with 10.1; an unreadable version gives an empty string.
 */
#include "station/format/file_version_text.h"

#include <cstdio>

#include "platform/file_version.h"

namespace station {

std::string GetFileVersionString(const char* path) {
  platform::FileVersion version;
  if (!platform::ReadFileVersion(path, &version)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(version.most >> 16),
                static_cast<int>(version.most & 0xFFFF), static_cast<int>(version.least >> 16),
                static_cast<int>(version.least & 0xFFFF));
  return text;
}

}  // namespace station
