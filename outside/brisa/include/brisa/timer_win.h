#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace brisa {

// A time-out measured on the process clock: started once, then asked whether it has passed.
class Timer_Win {
 public:
  explicit Timer_Win(uint32_t timeout_ms) : timeout_ms_(timeout_ms) {}

  void Start() { start_ms_ = platform::TickCountMs(); }
  bool IsTimeout() const { return platform::TickCountMs() - start_ms_ >= timeout_ms_; }

 private:
  uint32_t timeout_ms_;
  uint64_t start_ms_ = platform::TickCountMs();
};

}  // namespace brisa
