#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "platform/clock.h"

namespace platform::testing {

// The clock of many ports' threads: each thread has its own time, which only its own waits move
// on (as each port's thread waits for its own drive). A wait passes a thousand times faster than
// real time rather than at once, so that a thread waiting for another one (a lock, a semaphore)
// lets that one work in the meantime. The local calendar time is fixed (2024-05-06).
class PerThreadFakeClock final : public Clock {
 public:
  uint64_t NowMs() override { return 1000 + slept_ms_; }
  void SleepMs(uint32_t ms) override {
    slept_ms_ += ms;
    std::this_thread::sleep_for(std::chrono::microseconds(ms));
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
};

}  // namespace platform::testing
