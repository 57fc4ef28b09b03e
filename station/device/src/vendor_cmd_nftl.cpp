/*
 * Sends the four queries under the NFTL tag, two that fill the caller's buffer and two that carry
 * no data and report only whether the command succeeded.
 */
#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The translation layer's queries of the booted firmware.
namespace station {

using vendor_cmd::kNftlTag;
using vendor_cmd::PutBytesLength;

// Writes the length into the block as well as passing it to SendIn; NftlFnFERead gives it to
// SendIn alone.
bool CVendorCmdDevice::NftlFn0Read(void* buffer, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kNftlTag, vendor::nftl::kQuery, &block)) return false;
  block[3] = p;
  PutBytesLength(block, length);
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NftlFnFERead(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kNftlTag, vendor::nftl::kVersion, &block)) return false;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NftlFnFFRead() {
  Block block;
  if (!StartCommand(kNftlTag, vendor::nftl::kFunction255, &block)) return false;
  return SendIn(block, nullptr, 0);
}

// Differs from NftlFnFFRead only in byte 3, which is 1 here and left as StartCommand made it
// there.
bool CVendorCmdDevice::NftlFnFFRead1() {
  Block block;
  if (!StartCommand(kNftlTag, vendor::nftl::kFunction255, &block)) return false;
  block[3] = 1;
  return SendIn(block, nullptr, 0);
}

}  // namespace station
