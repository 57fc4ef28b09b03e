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

}  // namespace
}  // namespace platform
