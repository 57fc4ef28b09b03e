#include "station/format/format_log.h"

#include <cstdarg>
#include <cstdio>

namespace station {

void WriteFormatLine(FormatLog* log, const char* format, ...) {
  if (log == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log->WriteLine(kFormatLogErrorLevel, text);
}

}  // namespace station
