/*
 * Checks that the last error is kept per thread: a new thread starts with kSuccess, and its own
 * errors stay invisible to its starter.
 */
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/error_codes.h"

namespace platform {
namespace {

TEST(LastError, EachThreadKeepsItsOwnValue) {
  SetLastError(error::kAccessDenied);
  uint32_t seen_at_start = 1;
  uint32_t seen_after_set = 0;
  std::thread other([&] {
    seen_at_start = GetLastError();
    SetLastError(error::kSemTimeout);
    seen_after_set = GetLastError();
  });
  // Joining first makes the plain variables above readable without a race.
  other.join();
  EXPECT_EQ(seen_at_start, error::kSuccess);
  EXPECT_EQ(seen_after_set, error::kSemTimeout);
  EXPECT_EQ(GetLastError(), error::kAccessDenied);
}

}  // namespace
}  // namespace platform
