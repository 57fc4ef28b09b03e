#include "device/production_devices.h"

namespace ze {

int CZe210DowngradeDevice::FindIdbt(uint32_t) {
  NotAvailable("the IDBT search");
  return 0;
}

}  // namespace ze
