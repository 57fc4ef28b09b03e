#include "platform/testing/pause_gate.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform::testing {

namespace {

// How many pauses in a row the calling thread found the others able to run.
thread_local uint32_t held_rounds = 0;

// The calling thread is one of the pausing ones for the lifetime of this object.
class Pausing {
 public:
  Pausing(std::mutex& mutex, std::vector<pid_t>& pausing)
      : mutex_(mutex), pausing_(pausing), self_(gettid()) {
    const std::lock_guard<std::mutex> held(mutex_);
    pausing_.push_back(self_);
  }
  ~Pausing() {
    const std::lock_guard<std::mutex> held(mutex_);
    pausing_.erase(std::find(pausing_.begin(), pausing_.end(), self_));
  }
  Pausing(const Pausing&) = delete;
  Pausing& operator=(const Pausing&) = delete;

  std::vector<pid_t> Everyone() const {
    const std::lock_guard<std::mutex> held(mutex_);
    return pausing_;
  }

 private:
  std::mutex& mutex_;
  std::vector<pid_t>& pausing_;
  pid_t self_;
};

}  // namespace

PauseGate::PauseGate(ThreadActivity* activity)
    : own_(activity == nullptr ? std::make_unique<ProcThreadActivity>() : nullptr),
      activity_(activity == nullptr ? own_.get() : activity) {}

bool PauseGate::Pause(const std::function<void()>& pass) {
  const Pausing pausing(mutex_, pausing_);
  if (activity_->OthersCanRun(pausing.Everyone())) {
    activity_->LetOthersRun(held_rounds++);
    return false;
  }
  held_rounds = 0;
  pass();
  return true;
}

}  // namespace platform::testing
