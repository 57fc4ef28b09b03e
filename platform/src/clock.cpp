/*
 * Routes the free time functions through one atomic pointer to the current clock, which starts at
 * the system clock and which ScopedClock swaps for its lifetime. The pointer owns nothing, so a
 * clock put in place must outlive its scope and any call still using it.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

namespace {

class SystemClock final : public Clock {
 public:
  uint64_t NowMs() override {
    // The steady clock never steps back when the wall time is set, so differences between two
    // readings are valid; the value itself is no date.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{&g_system_clock};

}  // namespace

Clock::~Clock() = default;

bool Clock::PauseForOthersMs(uint32_t ms) {
  SleepMs(ms);
  return true;
}

LocalDateTime Clock::LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  LocalDateTime local;
  localtime_r(&seconds, &local.tm);
  // Taken from the same reading as the seconds, so both belong to one instant: 5123 ms since the
  // epoch gives second 5 and millisecond 123.
  local.millisecond = static_cast<uint16_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return local;
}

Clock& CurrentClock() {
  return *g_clock.load(std::memory_order_acquire);
}
void Sleep(uint32_t ms) {
  CurrentClock().SleepMs(ms);
}
bool PauseForOthers(uint32_t ms) {
  return CurrentClock().PauseForOthersMs(ms);
}
uint64_t TickCountMs() {
  return CurrentClock().NowMs();
}
LocalDateTime LocalNow() {
  return CurrentClock().LocalNow();
}

ScopedClock::ScopedClock(Clock& clock)
    : previous_(g_clock.exchange(&clock, std::memory_order_acq_rel)) {}
// Nested scopes must end in reverse order, or an older clock is put back too early.
ScopedClock::~ScopedClock() {
  g_clock.store(previous_, std::memory_order_release);
}

}  // namespace platform
