#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "brisa/mutex_win.h"
#include "brisa/timer_win.h"
#include "platform/testing/fake_clock.h"

namespace brisa {
namespace {

TEST(TimerWin, RunsOutOnTheProcessClock) {
  platform::testing::InstalledFakeClock clock;
  Timer_Win timer(3000);
  EXPECT_FALSE(timer.IsTimeOut());
  clock->Advance(2999);
  EXPECT_FALSE(timer.IsTimeOut());
  clock->Advance(1);
  EXPECT_TRUE(timer.IsTimeOut());

  // start measures again from now.
  timer.start();
  EXPECT_FALSE(timer.IsTimeOut());
  clock->Advance(1500);
  // stop freezes the answer: time passing after it does not run the timer out.
  timer.stop();
  clock->Advance(10000);
  EXPECT_FALSE(timer.IsTimeOut());
  EXPECT_EQ(timer.ElapsedMs(), 1500u);
  timer.start();
  clock->Advance(3000);
  timer.stop();
  timer.stop();  // a second stop keeps the first moment
  clock->Advance(10);
  EXPECT_TRUE(timer.IsTimeOut());
  EXPECT_EQ(timer.ElapsedMs(), 3000u);

  // A time-out of 0 has run out at once.
  EXPECT_TRUE(Timer_Win(0).IsTimeOut());
}

TEST(MutexWin, KeepsOutOtherThreadsAndLetsItsOwnerIn) {
  Mutex_Win mutex;
  // The owner may take it again.
  mutex.Lock();
  mutex.Lock();
  mutex.Unlock();
  mutex.Unlock();

  long counter = 0;
  auto worker = [&] {
    for (int i = 0; i < 20000; ++i) {
      std::lock_guard<Mutex_Win> lock(mutex);
      counter = counter + 1;
    }
  };
  std::thread a(worker);
  std::thread b(worker);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST(MutexWin, TryLockTakesItOnlyWhenNoOtherThreadHoldsIt) {
  Mutex_Win mutex;
  auto other_takes = [&] {
    bool taken = false;
    std::thread([&] {
      taken = mutex.TryLock();
      if (taken) mutex.Unlock();
    }).join();
    return taken;
  };
  EXPECT_TRUE(other_takes());
  mutex.Lock();
  EXPECT_FALSE(other_takes());
  EXPECT_TRUE(mutex.TryLock()) << "its owner takes it again";
  mutex.Unlock();
  EXPECT_FALSE(other_takes());
  mutex.Unlock();
  EXPECT_TRUE(other_takes());
}

}  // namespace
}  // namespace brisa
