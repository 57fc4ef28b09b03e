#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device/device.h"

namespace ze {

// The normal class of the ZE210 family, opened by ZE_OpenDevice: a short production flow, run as
// a step list, that writes the information and firmware pages itself.
//
// Where its pages go (chip enable 0 of channel 0): the LINF page at page 0 of block 0; the PINF
// page at page 0 of the information block, the FIRM control page at its page 1 and the firmware
// code on its pages 2 to 31 (the pages the FIRM entries name). The information block is the
// block count held in bytes 15..16 of the type-1 descriptor (slot 32), which the LINF page points
// to; the short flow clears it with the descriptor.
class CZe210Device : public CZeDevice {
 public:
  static constexpr uint16_t kSectionMask = 0x41;
  // The parameter code of the configuration read before the LINF page.
  static constexpr uint8_t kConfigurationReadCode = 27;
  static constexpr uint8_t kDescriptorListA[] = {41, 42};
  static constexpr uint8_t kDescriptorListB[] = {31, 32, 35, 37, 38, 39, 40};
  static constexpr uint16_t kLinfBlock = 0;
  static constexpr uint16_t kLinfPage = 0;
  static constexpr uint16_t kPinfPage = 0;
  static constexpr uint16_t kFirmControlPage = 1;
  static constexpr uint16_t kFirstFirmwarePage = 2;
  static constexpr uint16_t kFirmwarePages = 30;
  // The firmware buffer: up to four 16 KB units (the PROG block's four ranges), as many as the
  // firmware pages hold.
  static constexpr uint32_t kFirmwareUnitSize = 16 * 1024;
  static constexpr uint32_t kMaxFirmwareUnits = 4;
  static constexpr uint8_t kEraseOneBlock = 128;
  static constexpr uint8_t kLinfWriteMode = 255;
  static constexpr uint8_t kPageWriteMode = 127;
  static constexpr uint8_t kReadBackMode = 0;
  static constexpr size_t kNftlSummarySize = 38;
  static constexpr size_t kFlashDescriptorSize = 166;
  static constexpr size_t kInformationBlockOffset = 15;

  explicit CZe210Device(HANDLE drive);

  // Slot 11, the short flow: the set-up steps (slots 17, 26, 18, 19, 20), the sorting step when
  // the run sorts, and with MP on slots 21, 22, 24 and 25. Slot 24 of this class answers 0: with
  // MP on the run stops there, before the information pages, and that planned stop is a result
  // of 1. Any other step that stops the run makes it 0, with the step's last error.
  int RunProductionFlow(const ZeMpParameters* parameters, const ZeDeviceInfo* info) override;
  int ExtraStep() override { return 0; }
  // Slot 32: the type-1 descriptor as held ({1, 38}, then zeros unless the information block is
  // set); slot 35: the type-4 descriptor {4, 166, 12, 17, 16, 50, 84, 118, 16, 50, 84, 118} over
  // the flash parameter block as the set-up steps left it.
  bool Descriptor(uint8_t slot, DescriptorOut* out) override;
  // Slots 51 to 53. Each page is written and read back; a read-back that differs fails with
  // normal_error::kReadBackDiffers.
  int WriteLinfPage() override;
  int WritePinfPage() override;
  int WriteFirmwarePages() override;

  uint16_t information_block() const;
  void set_information_block(uint16_t block);
  // The 16 KB firmware units the firmware pages hold, at most kMaxFirmwareUnits.
  uint32_t FirmwareUnitCount() const;
  // Writes `length` bytes piece by piece along the firmware pages, each piece at most one page's
  // sectors, reading each back; 1 when the whole length was written and read back equal.
  int WriteVerifyFirmware(const uint8_t* data, uint32_t length);

 private:
  void ClearDescriptors();
  std::vector<StepRecord> BuildShortFlow();
  int RunNormalSortingStep();
  // Erases `block` (when asked), writes one 512-byte page with `mode` and reads it back.
  int WriteAndVerify(const uint8_t* page, uint16_t block, uint16_t page_number, uint8_t mode,
                     bool erase, const char* what);
  int ConfigurationRead();

  std::array<uint8_t, kNftlSummarySize> nftl_summary_{};
  std::array<uint8_t, kFlashDescriptorSize> flash_descriptor_{};
};

}  // namespace ze
