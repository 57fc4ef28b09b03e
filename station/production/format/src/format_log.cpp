/*
 * Writes printf-style lines to the format log through a va_list form that the variadic one wraps;
 * a null log drops the line, and text beyond 1023 characters is cut.
 */
#include "station/format/format_log.h"

#include <cstdarg>
#include <cstdio>

namespace station {

void WriteFormatLineV(FormatLog* log, const char* format, va_list args) {
  if (log == nullptr) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  log->WriteLine(kFormatLogErrorLevel, text);
}

void WriteFormatLine(FormatLog* log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatLineV(log, format, args);
  va_end(args);
}

}  // namespace station
