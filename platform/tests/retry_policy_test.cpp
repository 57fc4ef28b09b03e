// The one retry rule of device requests: tries, waits on the process clock, and when it stops.
#include "platform/retry_policy.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/fake_clock.h"

namespace platform {
namespace {

// The policy allows 5 tries with a wait of 200 between them. A success on the third try therefore
// leaves two sleeps, five failures leave four, and an error that the check turns down leaves none.
TEST(RetryPolicy, TriesUntilSuccessOrTheLimitWaitingBetweenTries) {
  struct Case {
    const char* what;
    uint32_t succeed_at;  // 0: never
    uint32_t error;
    bool done;
    uint32_t tries;
  };
  const std::vector<Case> cases = {
      {"first try succeeds", 1, 31, true, 1},
      {"third try succeeds", 3, 31, true, 3},
      {"never succeeds", 0, 31, false, 5},
      {"an error not worth retrying ends at once", 0, 121, false, 1},
  };
  for (const Case& c : cases) {
    testing::InstalledFakeClock clock;
    uint32_t tries = 0;
    uint32_t last_error = 0;
    const bool done = RunWithRetries(
        RetryPolicy{5, 200},
        [&](uint32_t& error) {
          ++tries;
          // tries is at least 1 here, so a succeed_at of 0 never matches.
          if (tries == c.succeed_at) return true;
          error = c.error;
          return false;
        },
        [](uint32_t error) { return error != 121; }, last_error);
    EXPECT_EQ(done, c.done) << c.what;
    EXPECT_EQ(tries, c.tries) << c.what;
    // A late success must not leave the error of the failed tries behind.
    EXPECT_EQ(last_error, c.done ? 0u : c.error) << c.what;
    EXPECT_EQ(clock->sleeps(), std::vector<uint32_t>(c.tries - 1, 200)) << c.what;
  }
}

}  // namespace
}  // namespace platform
