#pragma once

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

}  // namespace station
