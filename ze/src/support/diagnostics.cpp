/*
 * Formats a printf-style message into a 512-byte buffer, cutting longer text short, and prints it
 * as one prefixed line.
 */
#include "support/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace ze {

void LogLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::fprintf(stderr, "ZE: %s\n", line);
}

}  // namespace ze
