#include "device/production_devices.h"
#include "sorting/sorting_step_context.h"

namespace ze {

// Not built yet: no status reaches the host.
int OnSortingStatus(int, void*, void*) {
  return 0;
}

int CZe210DowngradeDevice::RunSortingStep() {
  return NotAvailable("the sorting step");
}

}  // namespace ze
