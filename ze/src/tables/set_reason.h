#pragma once

#include <string>
#include <utility>

namespace ze {

// Tells the caller why a check failed, when the caller asked.
inline void SetReason(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
}

}  // namespace ze
