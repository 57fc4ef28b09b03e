#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace station {

// Where the FAT formatters report a failure: the port's report log. A formatter without a log
// runs the same paths silently.
class FormatLog {
 public:
  virtual ~FormatLog() = default;
  virtual void WriteLine(uint32_t level, const std::string& text) = 0;
};

// Level of the formatters' failure lines.
inline constexpr uint32_t kFormatLogErrorLevel = 8;

// Writes one printf-style failure line to `log`; nothing when there is no log.
void WriteFormatLine(FormatLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteFormatLineV(FormatLog* log, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

}  // namespace station
