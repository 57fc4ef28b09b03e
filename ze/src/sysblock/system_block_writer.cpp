// The system block writer: the last production step, writing the controller's system blocks.
#include "device/production_devices.h"

namespace ze {

int CZe210DowngradeDevice::WriteSystemBlocks() {
  return NotAvailable("the system block writer");
}

int CZe210DowngradeDevice::BuildProgBlock(uint8_t*) {
  return NotAvailable("building the PROG block of the system block");
}

}  // namespace ze
