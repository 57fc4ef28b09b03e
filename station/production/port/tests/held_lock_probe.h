#pragma once

// A process clock that, at each sleep of the thread that made it, has another thread try the
// lock it watches, and counts the sleeps at which the lock was held. Time advances at once.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace station::port::testing {

template <typename Lock>
class HeldLockProbe final : public platform::Clock {
 public:
  explicit HeldLockProbe(Lock& lock) : lock_(lock), watched_(std::this_thread::get_id()) {}
  uint64_t NowMs() override { return now_ms_.load(); }
  void SleepMs(uint32_t ms) override {
    now_ms_ += ms;
    if (std::this_thread::get_id() != watched_) return;
    ++sleeps_;
    bool free = false;
    std::thread([this, &free] {
      std::unique_lock<Lock> taken(lock_, std::try_to_lock);
      free = taken.owns_lock();
    }).join();
    if (!free) ++held_;
  }
  // Sleeps of the watched thread, and those of them during which the lock was held.
  int sleeps() const { return sleeps_; }
  int held() const { return held_; }

 private:
  Lock& lock_;
  const std::thread::id watched_;
  std::atomic<uint64_t> now_ms_{1000};
  int sleeps_ = 0;
  int held_ = 0;
};

}  // namespace station::port::testing
