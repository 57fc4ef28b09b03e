#pragma once

#include <string>

namespace ze {

// Where the device's operations write their lines during a production run: the per-port MP log
// once the production flow has opened one. Lines are written with a level (0 headings, 1 details).
class ZeRunLog {
 public:
  virtual ~ZeRunLog() = default;
  virtual bool engineer_mode() const = 0;
  virtual void WriteLine(const std::string& text, int level) = 0;
};

}  // namespace ze
