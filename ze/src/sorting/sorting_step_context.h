#pragma once

#include <cstdint>

namespace ze {

class CZeDevice;

// What one sorting step keeps while the sorting library runs; the library hands it back to both
// callbacks as their context. Created per step, freed when the step returns.
struct SortingStepContext {
  CZeDevice* device = nullptr;
  int sorting_error = 0;
  // Nonzero: the library's status reports go on to the host's message handler.
  uint32_t status_switch = 0;
  // Set by the soft-ECC begin event: page writes and reads go through the host-side ECC.
  uint8_t soft_ecc = 0;
};

// The sorting library's event function: carries out what the library asks of the drive with the
// normal firmware's commands (sorting_events.cpp).
int OnSortingEvent(int code, void* record, void* context);

// The sorting library's status function: hands the library's progress on to the host
// (sorting_step.cpp).
int OnSortingStatus(int code, void* record, void* context);

// One sorting step of the device's run: 1 when the sorting library sorted the flash; 0 with the
// folded sorting error when it refused, or when the step could not start.
int RunSortingStepOf(CZeDevice& device);

}  // namespace ze
