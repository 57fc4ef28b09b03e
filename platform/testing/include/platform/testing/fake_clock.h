#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace platform::testing {

// A clock that never sleeps: each sleep advances its time and is recorded.
class FakeClock final : public Clock {
 public:
  FakeClock() { SetLocalTime(2000, 1, 1, 0, 0, 0); }
  uint64_t NowMs() override { return now_ms_; }
  void SleepMs(uint32_t ms) override {
    sleeps_.push_back(ms);
    now_ms_ += ms;
  }
  // A pause in a wait for another thread is a sleep, unless HoldPauses held it.
  bool PauseForOthersMs(uint32_t ms) override {
    if (held_pauses_ > 0) {
      --held_pauses_;
      return false;
    }
    SleepMs(ms);
    return true;
  }
  // The next `count` pauses take no time and answer false, as on a clock of many threads while
  // the other side can still run.
  void HoldPauses(uint32_t count) { held_pauses_ = count; }
  void Advance(uint64_t ms) { now_ms_ += ms; }
  // The local calendar time is the one the test set: it does not move with the fake time.
  LocalDateTime LocalNow() override { return local_; }
  void SetLocalTime(int year, int month, int day, int hour, int minute, int second,
                    uint16_t millisecond = 0) {
    local_.tm = std::tm{};
    local_.tm.tm_year = year - 1900;
    local_.tm.tm_mon = month - 1;
    local_.tm.tm_mday = day;
    local_.tm.tm_hour = hour;
    local_.tm.tm_min = minute;
    local_.tm.tm_sec = second;
    local_.millisecond = millisecond;
  }
  const std::vector<uint32_t>& sleeps() const { return sleeps_; }
  uint64_t total_slept() const {
    uint64_t sum = 0;
    for (uint32_t ms : sleeps_) sum += ms;
    return sum;
  }

 private:
  uint64_t now_ms_ = 1000;
  uint32_t held_pauses_ = 0;
  LocalDateTime local_{};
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
