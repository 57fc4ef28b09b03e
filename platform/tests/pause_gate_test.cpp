#include "platform/testing/pause_gate.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/named_semaphore.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/scripted_thread_activity.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/thread_activity.h"

namespace platform::testing {
namespace {

using Wait = NamedSemaphore::Wait;

class PauseGateTest : public ::testing::Test {
 protected:
  PauseGateTest() { std::filesystem::create_directories(folder_.path()); }

  std::unique_ptr<NamedSemaphore> Open() {
    std::string why;
    auto semaphore = NamedSemaphore::Open("Lock", &why, folder_.path());
    EXPECT_NE(semaphore, nullptr) << why;
    return semaphore;
  }

  ScriptedThreadActivity others_;
  // No real sleep: a fake millisecond lasts no real time.
  PerThreadFakeClock clock_{0, &others_};
  ScopedClock scope_{clock_};
  TempFolder folder_;
};

// The holder works (can run) for far longer than the waiter's time-out would allow on a clock
// that every pause moves: the waiter's time stands still and it takes the lock once let go.
TEST_F(PauseGateTest, AWaiterWhoseHolderCanRunKeepsItsTimeUntilTheHolderLetsGo) {
  auto holder = Open();
  auto waiter = Open();
  ASSERT_EQ(holder->Acquire(0), Wait::kAcquired);
  others_.can_run_ = true;
  others_.while_they_run_ = [&](size_t rounds) {
    if (rounds < 500) return;
    holder->Release();
    others_.can_run_ = false;
  };
  const uint64_t began = clock_.NowMs();
  EXPECT_EQ(waiter->Acquire(1000, 50), Wait::kAcquired);
  EXPECT_EQ(clock_.NowMs(), began);
  const std::vector<uint32_t> rounds = others_.rounds();
  ASSERT_EQ(rounds.size(), 500u);
  // Each round in a row lets the others run a little longer.
  for (uint32_t i = 0; i < rounds.size(); ++i) ASSERT_EQ(rounds[i], i);
}

// A holder that can no longer run (ended, or waiting for good) lets its waiter's time pass as
// before: the time-out comes after the same pauses, and only the pauses that passed count.
TEST_F(PauseGateTest, AHolderThatCannotRunStillTimesItsWaiterOut) {
  auto holder = Open();
  auto waiter = Open();
  ASSERT_EQ(holder->Acquire(0), Wait::kAcquired);
  uint64_t began = clock_.NowMs();
  EXPECT_EQ(waiter->Acquire(1000, 50), Wait::kTimedOut);
  EXPECT_EQ(clock_.NowMs() - began, 1000u);
  EXPECT_TRUE(others_.rounds().empty());

  // Busy for a while, then blocked for good: the same time-out after the busy rounds.
  others_.can_run_ = true;
  others_.while_they_run_ = [&](size_t rounds) {
    if (rounds == 300) others_.can_run_ = false;
  };
  began = clock_.NowMs();
  EXPECT_EQ(waiter->Acquire(1000, 50), Wait::kTimedOut);
  EXPECT_EQ(clock_.NowMs() - began, 1000u);
  EXPECT_EQ(others_.rounds().size(), 300u);
  EXPECT_FALSE(waiter->held());
}

// The waiter itself never counts as another thread, and neither does another waiter inside a
// pause at the same moment: two waiters of one holder never hold each other's time.
TEST_F(PauseGateTest, ThreadsInsideAPauseAreLeftOut) {
  EXPECT_TRUE(clock_.PauseForOthersMs(20));
  ASSERT_EQ(others_.excepts().size(), 1u);
  EXPECT_EQ(others_.excepts()[0], std::vector<pid_t>{gettid()});

  // A second waiter stays inside its look until this one has looked.
  std::atomic<pid_t> second_tid{0};
  std::atomic<bool> second_looking{false};
  std::atomic<bool> first_looked{false};
  others_.on_look_ = [&](const std::vector<pid_t>&) {
    if (gettid() != second_tid.load()) {
      first_looked = true;
      return;
    }
    second_looking = true;
    while (!first_looked.load()) std::this_thread::yield();
  };
  std::thread second([&] {
    second_tid = gettid();
    clock_.PauseForOthersMs(20);
  });
  while (!second_looking.load()) std::this_thread::yield();
  clock_.PauseForOthersMs(20);
  second.join();
  const std::vector<std::vector<pid_t>> excepts = others_.excepts();
  ASSERT_EQ(excepts.size(), 3u);
  EXPECT_EQ(excepts[1], std::vector<pid_t>{second_tid.load()});
  std::vector<pid_t> left_out = excepts[2];
  std::sort(left_out.begin(), left_out.end());
  std::vector<pid_t> both{gettid(), second_tid.load()};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(left_out, both);
}

// ---- The kernel's account of this process --------------------------------------------------

// A thread that spins on the processor until told to stop.
class Spinner {
 public:
  Spinner() : thread_([this] { Run(); }) {
    while (tid_.load() == 0) std::this_thread::yield();
  }
  ~Spinner() {
    stop_ = true;
    thread_.join();
  }
  pid_t tid() const { return tid_.load(); }

 private:
  void Run() {
    tid_ = gettid();
    while (!stop_.load()) {
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

// A thread that waits on a condition until told to end.
class Sleeper {
 public:
  Sleeper() : thread_([this] { Run(); }) {
    while (tid_.load() == 0) std::this_thread::yield();
  }
  ~Sleeper() {
    {
      const std::lock_guard<std::mutex> held(mutex_);
      end_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  pid_t tid() const { return tid_.load(); }

 private:
  void Run() {
    std::unique_lock<std::mutex> held(mutex_);
    tid_ = gettid();
    wake_.wait(held, [this] { return end_; });
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool end_ = false;
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

// Until the threads have settled into their waits the kernel may still show them running, and a
// helper thread of the process (the emulator's own) may run for a moment; a thread that was
// joined under the emulator still runs its host thread's end, which on a loaded machine waits
// for a processor. True once a look finds that none of the others can run: the looks are many,
// each gives the processor away, and a settled process ends them at the first.
bool Settles(ThreadActivity& activity, const std::vector<pid_t>& except) {
  for (int look = 0; look < 200000; ++look) {
    if (!activity.OthersCanRun(except)) return true;
    std::this_thread::yield();
  }
  return false;
}

// A thread or process that spins can run at every look.
bool CanRunAtEveryLook(ThreadActivity& activity, const std::vector<pid_t>& except) {
  for (int look = 0; look < 20; ++look) {
    if (!activity.OthersCanRun(except)) return false;
  }
  return true;
}

// Keeps the calling thread, and the threads it starts, on one processor for the object's life,
// as `taskset -c 0` would: a spinning thread starves the others.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof before_, &before_); }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t before_{};
};

TEST(ProcThreadActivityTest, ARunningThreadCanRunAWaitingOneOrAnEndedOneCannot) {
  ProcThreadActivity activity;
  const pid_t self = gettid();
  EXPECT_TRUE(Settles(activity, {self}));
  {
    const Spinner spinner;
    // Looks after the first start from the thread found the first time.
    EXPECT_TRUE(CanRunAtEveryLook(activity, {self}));
    EXPECT_TRUE(Settles(activity, {self, spinner.tid()}));
    const Sleeper sleeper;
    EXPECT_TRUE(Settles(activity, {self, spinner.tid()}));
    EXPECT_TRUE(CanRunAtEveryLook(activity, {self, sleeper.tid()}));
  }
  // Both have ended.
  EXPECT_TRUE(Settles(activity, {self}));
}

// A process this one started counts as one of the others: a holder may be a child.
TEST(ProcThreadActivityTest, AChildProcessThatRunsCanRun) {
  ProcThreadActivity activity;
  const pid_t self = gettid();
  EXPECT_TRUE(Settles(activity, {self}));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<unsigned> spin{0};
    for (;;) spin.fetch_add(1, std::memory_order_relaxed);
  }
  EXPECT_TRUE(CanRunAtEveryLook(activity, {self}));
  kill(child, SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  // Stopped, it can no longer run.
  EXPECT_TRUE(Settles(activity, {self}));
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(Settles(activity, {self}));
}

// The whole clock on the kernel's account, on one processor: a holder that spins long after the
// waiter's time-out would have come on a clock that each pause moves keeps its waiter's time
// still, and the waiter takes the lock once it is given back.
TEST(PerThreadFakeClockTest, AStarvedHolderDoesNotTimeItsWaiterOut) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path());
  std::string why;
  auto holder = NamedSemaphore::Open("Lock", &why, folder.path());
  auto waiter = NamedSemaphore::Open("Lock", &why, folder.path());
  ASSERT_NE(holder, nullptr) << why;
  ASSERT_NE(waiter, nullptr) << why;
  PerThreadFakeClock clock(0);
  // Counts the pauses the clock held still.
  class Counting final : public Clock {
   public:
    explicit Counting(Clock& inner) : inner_(inner) {}
    uint64_t NowMs() override { return inner_.NowMs(); }
    void SleepMs(uint32_t ms) override { inner_.SleepMs(ms); }
    bool PauseForOthersMs(uint32_t ms) override {
      const bool passed = inner_.PauseForOthersMs(ms);
      if (!passed) ++held;
      return passed;
    }
    std::atomic<int> held{0};

   private:
    Clock& inner_;
  } counting(clock);
  ScopedClock scope(counting);
  const OneProcessor one;
  std::atomic<bool> taken{false};
  std::atomic<bool> waited{false};
  std::thread holding([&] {
    EXPECT_EQ(holder->Acquire(0), Wait::kAcquired);
    taken = true;
    // Works until its waiter has been held 20 times its time-out's worth of pauses (or has given
    // up: the clock failed it).
    while (counting.held.load() < 40 && !waited.load()) {
    }
    holder->Release();
  });
  while (!taken.load()) std::this_thread::yield();
  const uint64_t began = clock.NowMs();
  const Wait wait = waiter->Acquire(100, 50);
  waited = true;
  holding.join();
  EXPECT_EQ(wait, Wait::kAcquired);
  EXPECT_LT(clock.NowMs() - began, 100u);
  EXPECT_GE(counting.held.load(), 40);
}

// On the kernel's account too, a holder that has ended with the lock still held, or that waits
// for good, cannot run: its waiter times out after the same time as on any clock.
TEST(PerThreadFakeClockTest, AnEndedOrBlockedHolderStillTimesItsWaiterOut) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path());
  std::string why;
  auto waiter = NamedSemaphore::Open("Lock", &why, folder.path());
  ASSERT_NE(waiter, nullptr) << why;
  PerThreadFakeClock clock(0);
  ScopedClock scope(clock);
  {
    // The lock lives on past the thread that took it.
    auto holder = NamedSemaphore::Open("Lock", &why, folder.path());
    std::thread([&] { ASSERT_EQ(holder->Acquire(0), Wait::kAcquired); }).join();
    const uint64_t began = clock.NowMs();
    EXPECT_EQ(waiter->Acquire(1000, 50), Wait::kTimedOut);
    EXPECT_EQ(clock.NowMs() - began, 1000u);
  }
  {
    auto holder = NamedSemaphore::Open("Lock", &why, folder.path());
    std::mutex mutex;
    std::condition_variable wake;
    bool end = false;
    std::atomic<bool> taken{false};
    std::thread holding([&] {
      EXPECT_EQ(holder->Acquire(0), Wait::kAcquired);
      taken = true;
      std::unique_lock<std::mutex> held(mutex);
      wake.wait(held, [&] { return end; });
    });
    while (!taken.load()) std::this_thread::yield();
    const uint64_t began = clock.NowMs();
    EXPECT_EQ(waiter->Acquire(1000, 50), Wait::kTimedOut);
    EXPECT_EQ(clock.NowMs() - began, 1000u);
    {
      const std::lock_guard<std::mutex> held(mutex);
      end = true;
    }
    wake.notify_all();
    holding.join();
  }
}

}  // namespace
}  // namespace platform::testing
