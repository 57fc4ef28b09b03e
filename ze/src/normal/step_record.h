#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ze {

// One step of a device's step list: the operation it runs and the slot of the device's operation
// table it stands for (kSortingStepSlot for the sorting step, which is no slot of the table).
// The flow that built the list reads the slot of the step that stopped a run.
struct StepRecord {
  static constexpr uint8_t kSortingStepSlot = 0xFF;

  uint8_t slot = 0;
  const char* name = "";
  std::function<int()> run;
};

// Runs the steps in order; the first that returns 0 ends the run. 1 when every step passed, else
// 0 with the index of the step that stopped the run in `stopped_at` (when not null).
int RunStepList(const std::vector<StepRecord>& steps, size_t* stopped_at = nullptr);

}  // namespace ze
