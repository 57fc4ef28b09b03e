#pragma once

#include "device/device.h"

namespace ze {

// The normal class of the ZE210 family, opened by ZE_OpenDevice: a short production flow that
// writes the information and firmware pages itself.
class CZe210Device : public CZeDevice {
 public:
  explicit CZe210Device(HANDLE drive);

  int RunProductionFlow(const ZeMpParameters* parameters, const ZeDeviceInfo* info) override;
  int ExtraStep() override { return 0; }
  bool Descriptor(uint8_t slot, DescriptorOut* out) override;
  int BuildProgBlock(uint8_t* block) override;
  int WriteLinfPage() override;
  int WritePinfPage() override;
  int WriteFirmwarePages() override;
};

}  // namespace ze
