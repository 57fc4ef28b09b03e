#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/testing/thread_activity.h"

namespace platform::testing {

// Lets a fake clock of many threads pass a pause in a wait for another thread (Clock::
// PauseForOthersMs) only while none of the process's other threads can run. A holder that works,
// or only waits for a processor, holds its waiters' time still however long it is starved; one
// that has ended, or waits for good (a lock, a sleep of its own, bytes that never come), lets
// their time pass, so their time-outs still come. Threads inside a pause of the gate do not count:
// waiters of one holder never hold each other.
class PauseGate {
 public:
  // `activity` null: the kernel's account of this process (ProcThreadActivity).
  explicit PauseGate(ThreadActivity* activity = nullptr);
  PauseGate(const PauseGate&) = delete;
  PauseGate& operator=(const PauseGate&) = delete;

  // One pause of the calling thread. When none of the others can run it runs `pass` (the clock's
  // own wait of the pause) and answers true; else it lets them run for a while and answers false,
  // the fake time untouched.
  bool Pause(const std::function<void()>& pass);

 private:
  std::unique_ptr<ProcThreadActivity> own_;
  ThreadActivity* activity_;
  std::mutex mutex_;
  std::vector<pid_t> pausing_;
};

}  // namespace platform::testing
