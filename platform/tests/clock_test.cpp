#include "platform/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/fake_clock.h"

namespace platform {
namespace {

using testing::FakeClock;

TEST(ScopedClock, PutsTheFakeInPlaceAndRestoresTheSystemClock) {
  Clock* system = &CurrentClock();
  FakeClock fake;
  {
    ScopedClock scope(fake);
    EXPECT_EQ(&CurrentClock(), &fake);
    Sleep(200);
    Sleep(0);
    fake.Advance(5);
    EXPECT_EQ(fake.sleeps(), (std::vector<uint32_t>{200, 0}));
    EXPECT_EQ(TickCountMs(), fake.NowMs());
    EXPECT_EQ(TickCountMs(), 1205u);
  }
  EXPECT_EQ(&CurrentClock(), system);
  Sleep(0);  // reaches the system clock again, not the fake
  EXPECT_EQ(fake.sleeps().size(), 2u);
}

TEST(ScopedClock, NestedScopesRestoreInOrder) {
  Clock* system = &CurrentClock();
  FakeClock outer;
  FakeClock inner;
  {
    ScopedClock outer_scope(outer);
    {
      ScopedClock inner_scope(inner);
      Sleep(7);
    }
    EXPECT_EQ(&CurrentClock(), &outer);
    Sleep(9);
  }
  EXPECT_EQ(&CurrentClock(), system);
  EXPECT_EQ(inner.sleeps(), std::vector<uint32_t>{7});
  EXPECT_EQ(outer.sleeps(), std::vector<uint32_t>{9});
}

// A pause in a wait for another thread is a sleep unless a clock says otherwise: the fake clock
// of one thread records it, and it always passes.
TEST(ScopedClock, APauseForOthersIsASleepOnAClockThatKnowsNoOtherThreads) {
  FakeClock fake;
  ScopedClock scope(fake);
  EXPECT_TRUE(PauseForOthers(50));
  EXPECT_TRUE(PauseForOthers(7));
  EXPECT_EQ(fake.sleeps(), (std::vector<uint32_t>{50, 7}));
  EXPECT_EQ(TickCountMs(), 1057u);
}

// Names and stamps read the local calendar through the process clock, so a test fixes them.
TEST(ScopedClock, LocalTimeComesFromTheClockInForce) {
  FakeClock fake;
  fake.SetLocalTime(2014, 9, 11, 22, 26, 7, 250);
  const int system_year = LocalNow().tm.tm_year;
  {
    ScopedClock scope(fake);
    const LocalDateTime local = LocalNow();
    EXPECT_EQ(local.tm.tm_year, 114);
    EXPECT_EQ(local.tm.tm_mon, 8);
    EXPECT_EQ(local.tm.tm_mday, 11);
    EXPECT_EQ(local.tm.tm_hour * 3600 + local.tm.tm_min * 60 + local.tm.tm_sec,
              22 * 3600 + 26 * 60 + 7);
    EXPECT_EQ(local.millisecond, 250);
    fake.Advance(60'000);
    EXPECT_EQ(LocalNow().tm.tm_min, 26);
  }
  EXPECT_GE(LocalNow().tm.tm_year, system_year);
  EXPECT_GT(system_year, 114);
}

}  // namespace
}  // namespace platform
