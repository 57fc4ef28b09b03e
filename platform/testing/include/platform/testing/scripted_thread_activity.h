#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/testing/thread_activity.h"

namespace platform::testing {

// The other threads as a test sets them, whatever the kernel would say: whether one can run, and
// what happens while a waiter lets them (a holder finishing its work after so many rounds, say).
// A holder that "can run" here may be blocked for real, so a test shows a starved holder without
// depending on how the machine schedules.
class ScriptedThreadActivity final : public ThreadActivity {
 public:
  bool OthersCanRun(const std::vector<pid_t>& except) override {
    std::function<void(const std::vector<pid_t>&)> hook;
    {
      const std::lock_guard<std::mutex> held(mutex_);
      excepts_.push_back(except);
      hook = on_look_;
    }
    if (hook) hook(except);
    return can_run_.load();
  }
  void LetOthersRun(uint32_t round) override {
    size_t count = 0;
    {
      const std::lock_guard<std::mutex> held(mutex_);
      rounds_.push_back(round);
      count = rounds_.size();
    }
    if (while_they_run_) while_they_run_(count);
  }

  std::atomic<bool> can_run_{false};
  // Runs at each LetOthersRun with the number of rounds so far.
  std::function<void(size_t)> while_they_run_;
  // Runs at each look with the threads left out.
  std::function<void(const std::vector<pid_t>&)> on_look_;

  std::vector<uint32_t> rounds() {
    const std::lock_guard<std::mutex> held(mutex_);
    return rounds_;
  }
  std::vector<std::vector<pid_t>> excepts() {
    const std::lock_guard<std::mutex> held(mutex_);
    return excepts_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> rounds_;
  std::vector<std::vector<pid_t>> excepts_;
};

}  // namespace platform::testing
