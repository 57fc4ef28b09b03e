#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

// How often a failed device request is tried again: up to `attempts` tries, `delay_ms` apart
// on the process clock (clock.h), for as long as `retryable` accepts the error of the last try.
struct RetryPolicy {
  uint32_t attempts = 1;
  uint32_t delay_ms = 0;
};

// Runs `attempt` (returns true when done, false with an error in its argument) under the
// policy. True at the first success; false with the last try's error once the policy or the
// error says to stop.
template <typename Attempt, typename Retryable>
bool RunWithRetries(const RetryPolicy& policy, Attempt attempt, Retryable retryable,
                    uint32_t& last_error) {
  for (uint32_t tried = 1;; ++tried) {
    last_error = 0;
    if (attempt(last_error)) return true;
    if (tried >= policy.attempts || !retryable(last_error)) return false;
    if (policy.delay_ms != 0) Sleep(policy.delay_ms);
  }
}

}  // namespace platform
