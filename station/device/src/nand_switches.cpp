/*
 * Sends a drive the commands that turn its NAND mode and its bad-column handling on and off. Both
 * switches treat a missing device alike: turning on fails, while turning off succeeds because
 * there is nothing to undo.
 */
#include "station/device/nand_switches.h"

#include "station/device/debug_print.h"
#include "station/device/vendor_cmd_device.h"

namespace station {

namespace {

constexpr uint8_t kNandModeSelect = 2;
constexpr uint16_t kDefaultNandModeValue = 0x575A;

}  // namespace

// Used for both On and Off, so the pair sends the same value as long as the settings do not change
// in between.
uint16_t CNandModeSwitch::ModeValue() const {
  return use_value_ != 0 ? value_ : kDefaultNandModeValue;
}

bool CNandModeSwitch::On() {
  if (device_ == nullptr) return false;
  // The modules are refreshed first; if that fails, the mode command is not sent.
  if (!device_->RefreshModules()) return false;
  return device_->NandModeCommand(true, kNandModeSelect, ModeValue());
}

bool CNandModeSwitch::Off() {
  if (device_ == nullptr) return true;
  if (!device_->RefreshModules()) return false;
  return device_->NandModeCommand(false, kNandModeSelect, ModeValue());
}

bool CBadColumnSwitch::Enable(uint8_t value) {
  if (device_ == nullptr) return false;
  // Remembered before the command is sent, so that Disable passes the same value even if this
  // command fails.
  value_ = value;
  return device_->NandBadColumnSwitchEx(true, value);
}

bool CBadColumnSwitch::Disable() {
  if (device_ == nullptr) return true;
  return device_->NandBadColumnSwitchEx(false, value_);
}

bool CBadColumnSwitch::EnableTraced(uint8_t value) {
  DebugPrint("Enable bad columns \n");
  return Enable(value);
}

bool CBadColumnSwitch::DisableTraced() {
  DebugPrint("Disable bad columns \n");
  return Disable();
}

}  // namespace station
