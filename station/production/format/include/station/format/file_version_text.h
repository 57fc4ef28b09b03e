#pragma once

#include <string>

namespace station {

// The file version a file carries (platform/file_version.h) as "a.b.c.d"; empty when it carries
// none or cannot be read.
std::string GetFileVersionString(const char* path);

}  // namespace station
