#include "device/ze210_device.h"

namespace ze {

namespace {
// The normal class's own descriptors: the NFTL summary and the project descriptor.
constexpr uint8_t kNftlSummarySlot = 32;
constexpr uint8_t kProjectDescriptorSlot = 35;
}  // namespace

CZe210Device::CZe210Device(HANDLE drive) : CZeDevice(drive) {}

int CZe210Device::RunProductionFlow(const ZeMpParameters*, const ZeDeviceInfo*) {
  return NotAvailable("the production flow of the normal class");
}

bool CZe210Device::Descriptor(uint8_t slot, DescriptorOut* out) {
  if (out != nullptr && (slot == kNftlSummarySlot || slot == kProjectDescriptorSlot)) {
    *out = DescriptorOut{};
    NotAvailable("the descriptors of the normal class");
    return false;
  }
  return CZeDevice::Descriptor(slot, out);
}

int CZe210Device::BuildProgBlock(uint8_t*) {
  return NotAvailable("building the PROG block of the normal class");
}
int CZe210Device::WriteLinfPage() {
  return NotAvailable("writing the LINF page");
}
int CZe210Device::WritePinfPage() {
  return NotAvailable("writing the PINF page");
}
int CZe210Device::WriteFirmwarePages() {
  return NotAvailable("writing the firmware pages");
}

}  // namespace ze
