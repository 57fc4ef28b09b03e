// The system page list: which pages of a system block the controller may use, read from the
// table build's PMT page.
#include "device/production_devices.h"

namespace ze {

int CZe210DowngradeDevice::BuildSystemPageList(uint8_t, uint16_t*, uint16_t*, uint32_t) {
  return NotAvailable("the system page list (it needs the table build)");
}

}  // namespace ze
