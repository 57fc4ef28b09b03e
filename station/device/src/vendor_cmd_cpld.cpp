/*
 * Sends the CPLD module's commands: StartCommand fills the block's header, the method adds its
 * parameters, and the block goes out or brings data in. StartCommand replaces the whole block, so
 * parameters have to be set after it.
 */
#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The CPLD module: its length field stands one byte later than the other modules'.
namespace station {

using vendor_cmd::kCpldTag;

namespace {

constexpr size_t kCpldLengthOffset = 9;

}  // namespace

bool CVendorCmdDevice::CpldFn0Write(uint8_t a, uint8_t b, uint8_t c) {
  Block block;
  if (!StartCommand(kCpldTag, vendor::cpld::kFunction0, &block)) return false;
  block[3] = a;
  block[4] = b;
  block[5] = c;
  return SendOut(block, nullptr, 0);
}

bool CVendorCmdDevice::CpldFn1Read(void* buffer, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kCpldTag, vendor::cpld::kFunction1, &block)) return false;
  block[3] = p;
  // The field holds only the low 16 bits, while SendIn gets the full length; the two agree up to
  // 65535 bytes.
  vendor::PutBlockBe16(block, kCpldLengthOffset, length);
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::CpldFn2Read(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kCpldTag, vendor::cpld::kFunction2, &block)) return false;
  vendor::PutBlockBe16(block, kCpldLengthOffset, length);
  return SendIn(block, buffer, length);
}

}  // namespace station
