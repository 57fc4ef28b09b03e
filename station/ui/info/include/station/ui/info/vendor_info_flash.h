/*
 * Adapts a vendor-command device to the flash interface that the information window's table
 * searches are written against, so those searches need no knowledge of the device's own calls.
 */
#pragma once

#include "station/device/vendor_cmd_device.h"
#include "station/ui/info/info_flash.h"

// The information window's flash reads over a drive's vendor commands.
namespace station::ui {

class CVendorInfoFlash : public IInfoFlash {
 public:
  explicit CVendorInfoFlash(station::CVendorCmdDevice* device) : device_(device) {}
  bool SetChipTarget(uint8_t channel, uint8_t chip_enable) override {
    // The device call's outcome is not passed on; the caller is told true.
    device_->SetChipTarget(channel, chip_enable);
    return true;
  }
  bool ReadPage(uint16_t block, uint16_t page, uint8_t* buffer, uint32_t length,
                uint8_t option) override {
    // NandRead takes no address, so block and page must be set before it.
    device_->SetAddressFormat(block, page);
    return device_->NandRead(buffer, length, option);
  }
  bool SendSeedTable(const uint8_t* data, uint32_t length) override {
    return device_->NandFn32Write(data, length, 0);
  }
  bool SetScramble(uint8_t mode, uint8_t parameter, uint16_t seed) override {
    return device_->NandConfigCommand(station::NandConfigRecord{mode, parameter, seed});
  }

 private:
  // Borrowed, never deleted here; it must outlive this object.
  station::CVendorCmdDevice* device_;
};

}  // namespace station::ui
