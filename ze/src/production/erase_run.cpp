// The erase run of the production classes (ZE_EraseDevice).
#include "device/production_devices.h"

namespace ze {

int CZe210DowngradeDevice::Erase(const ZeMpParameters*, int) {
  return NotAvailable("the erase run");
}

}  // namespace ze
