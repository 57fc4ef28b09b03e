#pragma once

#include <cstdint>

#include "platform/api.h"

namespace platform {

// Time and sleep of the whole process. Every wait and time-out of the system goes through the
// current clock, so a test can put a fake one in place and assert the waits without sleeping.
class PLATFORM_API Clock {
 public:
  virtual ~Clock();
  // Milliseconds on a monotonic scale; only differences are meaningful.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// The clock in force: the system clock unless a ScopedClock replaced it.
PLATFORM_API Clock& CurrentClock();
PLATFORM_API void Sleep(uint32_t ms);
PLATFORM_API uint64_t TickCountMs();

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
