#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "platform/clock.h"
#include "platform/testing/pause_gate.h"

namespace platform::testing {

// The clock of many ports' threads: each thread has its own time, which only its own waits move
// on (as each port's thread waits for its own drive). A sleep passes a thousand times faster than
// real time rather than at once. A pause in a wait for another thread (a lock, a semaphore, a
// worker's end) passes only while none of the others can run (PauseGate): however long a busy
// holder is starved of the processor, its waiters' time stands still, so their time-outs mean
// what they do on a real clock. The local calendar time is fixed (2024-05-06).
class PerThreadFakeClock final : public Clock {
 public:
  // A fake millisecond of a sleep lasts `real_us_per_ms` real microseconds (0: none, for a
  // benchmark whose waits are not work). `activity`: what the pauses learn of the other threads
  // (null: the kernel's account of this process).
  explicit PerThreadFakeClock(uint32_t real_us_per_ms = 1, ThreadActivity* activity = nullptr)
      : real_us_per_ms_(real_us_per_ms), gate_(activity) {}

  uint64_t NowMs() override { return 1000 + slept_ms_; }
  void SleepMs(uint32_t ms) override {
    slept_ms_ += ms;
    if (real_us_per_ms_ != 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{ms} * real_us_per_ms_));
    }
  }
  bool PauseForOthersMs(uint32_t ms) override {
    return gate_.Pause([this, ms] { SleepMs(ms); });
  }
  LocalDateTime LocalNow() override {
    LocalDateTime local;
    local.tm = std::tm{};
    local.tm.tm_year = 124;
    local.tm.tm_mon = 4;
    local.tm.tm_mday = 6;
    return local;
  }

 private:
  static inline thread_local uint64_t slept_ms_ = 0;
  uint32_t real_us_per_ms_;
  PauseGate gate_;
};

}  // namespace platform::testing
