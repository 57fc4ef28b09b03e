// The preformat step: the table build of the preformat library, with its page operations served
// by the device.
#include "device/production_devices.h"

namespace ze {

int CZe210DowngradeDevice::PreformatStep() {
  return NotAvailable("the preformat step (table build)");
}

}  // namespace ze
