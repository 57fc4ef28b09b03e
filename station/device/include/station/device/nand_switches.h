#pragma once

#include <cstdint>

namespace station {

class CVendorCmdDevice;

// Switches a NAND mode of the drive on and off. The device is not owned.
class CNandModeSwitch {
 public:
  CNandModeSwitch() = default;
  explicit CNandModeSwitch(CVendorCmdDevice* device) : device_(device) {}

  void SetDevice(CVendorCmdDevice* device) { device_ = device; }
  // With the flag set, On and Off carry `value`; else the mode's default value.
  void SetValue(uint16_t value, bool use_value) {
    value_ = value;
    use_value_ = use_value ? 1 : 0;
  }

  // No device: false (nothing was switched on).
  bool On();
  // No device: true (nothing is left on).
  bool Off();
  bool Release() { return Off(); }

 private:
  uint16_t ModeValue() const;

  CVendorCmdDevice* device_ = nullptr;
  uint16_t value_ = 0;
  uint8_t use_value_ = 0;
};

// Switches the drive's bad-column handling. The device is not owned.
class CBadColumnSwitch {
 public:
  CBadColumnSwitch() = default;
  explicit CBadColumnSwitch(CVendorCmdDevice* device) : device_(device) {}

  void SetDevice(CVendorCmdDevice* device) { device_ = device; }

  // No device: false, as for CNandModeSwitch::On.
  bool Enable(uint8_t value);
  // No device: true. Sends the value of the last Enable.
  bool Disable();
  bool Release() { return Disable(); }
  bool EnableTraced(uint8_t value);
  bool DisableTraced();

 private:
  CVendorCmdDevice* device_ = nullptr;
  uint8_t value_ = 0;
};

}  // namespace station
