#include "normal/step_record.h"

namespace ze {

int RunStepList(const std::vector<StepRecord>& steps, size_t* stopped_at) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].run && steps[i].run() != 0) continue;
    // A step without an operation stops the run as a failed one would: nothing ran for it.
    if (stopped_at != nullptr) *stopped_at = i;
    return 0;
  }
  return 1;
}

}  // namespace ze
