#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace brisa {

// A time-out measured on the process clock (platform/clock.h), so a fake clock drives it in tests.
// It runs from construction; start begins the measurement again. IsTimeOut is true once the time
// has run out. stop freezes the measurement: a stopped timer keeps the answer it had when stopped
// until it is started again.
class Timer_Win {
 public:
  explicit Timer_Win(uint32_t timeout_ms) : timeout_ms_(timeout_ms) {}

  void start() {
    start_ms_ = platform::TickCountMs();
    stopped_ = false;
  }
  void stop() {
    if (!stopped_) stop_ms_ = platform::TickCountMs();
    stopped_ = true;
  }
  bool IsTimeOut() const { return ElapsedMs() >= timeout_ms_; }
  uint64_t ElapsedMs() const { return (stopped_ ? stop_ms_ : platform::TickCountMs()) - start_ms_; }
  uint32_t TimeoutMs() const { return timeout_ms_; }

  // The spellings the device layer uses.
  void Start() { start(); }
  bool IsTimeout() const { return IsTimeOut(); }

 private:
  uint32_t timeout_ms_;
  uint64_t start_ms_ = platform::TickCountMs();
  uint64_t stop_ms_ = 0;
  bool stopped_ = false;
};

}  // namespace brisa
