#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace platform::testing {

// What a fake clock of many threads needs to know of the process's other threads: whether one of
// them can still run, and a way to give them the processor.
class ThreadActivity {
 public:
  virtual ~ThreadActivity() = default;
  // Whether a thread of this process that is not in `except`, or a process it started, can run
  // now: it runs, it is ready and only lacks a processor, or it waits for a disk. A thread that
  // waits for anything else (a lock, a sleep, a child, bytes) or has ended cannot.
  virtual bool OthersCanRun(const std::vector<pid_t>& except) = 0;
  // Gives the others real time to run: the `round`-th time in a row (from 0) that they could.
  virtual void LetOthersRun(uint32_t round) = 0;
};

// The kernel's account of this process, read from /proc/self/task. Each thread's files stay open
// between looks, so a look costs one read per thread, and the thread found able to run last time
// is looked at first: while a holder works, its waiters read one file per pause.
class ProcThreadActivity final : public ThreadActivity {
 public:
  ProcThreadActivity() = default;
  ~ProcThreadActivity() override;
  ProcThreadActivity(const ProcThreadActivity&) = delete;
  ProcThreadActivity& operator=(const ProcThreadActivity&) = delete;

  bool OthersCanRun(const std::vector<pid_t>& except) override;
  // Sleeps for real, from 100 microseconds doubling to 2 ms: the waiters of a long holder wake
  // seldom, the waiter of a short one soon.
  void LetOthersRun(uint32_t round) override;

 private:
  struct Files {
    int stat = -1;      // the thread's stat file
    int children = -1;  // the processes it started
  };
  // Looks at the threads listed now: opens those new since the last look, closes those ended.
  void Relist();

  std::mutex mutex_;
  std::map<pid_t, Files> threads_;
  pid_t last_runnable_ = 0;
};

}  // namespace platform::testing
