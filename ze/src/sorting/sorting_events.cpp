#include "sorting/sorting_step_context.h"

namespace ze {

// Not built yet: every event is refused, so a sorting run fails at its first request.
int OnSortingEvent(int, void*, void*) {
  return 0;
}

}  // namespace ze
