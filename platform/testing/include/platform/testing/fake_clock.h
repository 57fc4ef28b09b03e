#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace platform::testing {

// A clock that never sleeps: each sleep advances its time and is recorded.
class FakeClock final : public Clock {
 public:
  uint64_t NowMs() override { return now_ms_; }
  void SleepMs(uint32_t ms) override {
    sleeps_.push_back(ms);
    now_ms_ += ms;
  }
  void Advance(uint64_t ms) { now_ms_ += ms; }
  const std::vector<uint32_t>& sleeps() const { return sleeps_; }
  uint64_t total_slept() const {
    uint64_t sum = 0;
    for (uint32_t ms : sleeps_) sum += ms;
    return sum;
  }

 private:
  uint64_t now_ms_ = 1000;
  std::vector<uint32_t> sleeps_;
};

// A fake clock that is the process clock for the lifetime of the fixture member.
class InstalledFakeClock {
 public:
  InstalledFakeClock() : scope_(clock_) {}
  FakeClock& operator*() { return clock_; }
  FakeClock* operator->() { return &clock_; }

 private:
  FakeClock clock_;
  ScopedClock scope_;
};

}  // namespace platform::testing
