/*
 * Hands a builder's failure text to the caller, or drops it when `reason` is null.
 */
#include "pages/page_bytes.h"

#include <utility>

namespace ze {

void SetPageReason(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
}

}  // namespace ze
