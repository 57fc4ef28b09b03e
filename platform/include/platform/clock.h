#pragma once

#include <cstdint>
#include <ctime>

#include "platform/api.h"

namespace platform {

// A moment of the local calendar, for the names and stamps the system writes (log files and
// folders, volume ids, serial numbers).
struct LocalDateTime {
  std::tm tm{};  // tm_year counts from 1900, tm_mon from 0, as the C library has it
  uint16_t millisecond = 0;
};

// Time and sleep of the whole process. Every wait and time-out of the system goes through the
// current clock, so a test can put a fake one in place and assert the waits without sleeping.
class PLATFORM_API Clock {
 public:
  virtual ~Clock();
  // Milliseconds on a monotonic scale; only differences are meaningful.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // One pause of a wait whose end another thread or process must bring about: a lock or a place
  // it holds, a worker it runs, bytes it sends. False when the clock held its time still because
  // the other side could still run (a fake clock of many threads does, so that a starved holder
  // never makes its waiter time out); the caller looks again without counting the pause. The
  // default sleeps `ms` and answers true: real clocks keep their real time-outs.
  virtual bool PauseForOthersMs(uint32_t ms);
  // The local calendar time; the default reads the system's.
  virtual LocalDateTime LocalNow();
};

// The clock in force: the system clock unless a ScopedClock replaced it.
PLATFORM_API Clock& CurrentClock();
PLATFORM_API void Sleep(uint32_t ms);
// A pause on the current clock in a wait for another thread or process (Clock::PauseForOthersMs).
PLATFORM_API bool PauseForOthers(uint32_t ms);
PLATFORM_API uint64_t TickCountMs();
// The current clock's local calendar time.
PLATFORM_API LocalDateTime LocalNow();

// Puts a clock in place for the lifetime of this object and restores the previous one after.
class PLATFORM_API ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace platform
