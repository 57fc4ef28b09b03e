/*
 * Each command here takes its header from StartCommand, adds its parameters and fails if the
 * module is not found or the device refuses it.
 */
#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The boot code's firmware download and switch, and the LED control.
namespace station {

using vendor_cmd::kExecTag;
using vendor_cmd::kLedcTag;
using vendor_cmd::kTepfTag;
using vendor_cmd::PutLongLength;

bool CVendorCmdDevice::ExecCommand(const void* data, uint32_t length) {
  Block block;
  if (!StartCommand(kExecTag, vendor::exec::kDownload, &block)) return false;
  // The length field has four bytes, so the image may exceed the 65535 bytes that a two-byte field
  // can express.
  PutLongLength(block, length);
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::TepfCommand(uint8_t p) {
  Block block;
  if (!StartCommand(kTepfTag, vendor::tepf::kSwitch, &block)) return false;
  block[11] = p;
  return SendOut(block, nullptr, 0);
}

bool CVendorCmdDevice::LedControl(uint8_t a, uint8_t b, uint8_t c) {
  Block block;
  if (!StartCommand(kLedcTag, vendor::ledc::kLedState, &block)) return false;
  block[3] = a;
  block[10] = b;
  block[11] = c;
  // Goes out as a data-in command of length 0, unlike TepfCommand, which uses the data-out
  // direction.
  return SendIn(block, nullptr, 0);
}

}  // namespace station
