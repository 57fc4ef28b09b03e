/*
 * Builds command blocks for the MPSV tag and sends each one in the direction its data moves. A
 * method starts its block with StartCommand, fills in the parameter bytes and ends in SendIn or
 * SendOut; a false from any step goes straight back to the caller. The two page-block transfers
 * share StartMpsvBlock, which takes the chip select and both addresses from the device object, so
 * that state must be set before the call. They pass their data through a zeroed staging vector,
 * because the drive counts kilobytes while callers give bytes.
 */
#include <cstring>
#include <vector>

#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The MPSV test firmware: its download, the group page and overlap test queries and its
// page-block transfers in whole kilobytes.
namespace station {

using vendor_cmd::kMpsvTag;
using vendor_cmd::Low8;
using vendor_cmd::PutBytesLength;

namespace {

constexpr uint32_t kKilobyte = 1024;

// One kilobyte more than the whole kilobytes of the length, as the firmware counts them.
constexpr uint32_t BlockKilobytes(uint32_t length) {
  // The division rounds down before the one is added, so 0 and 1023 bytes both give 1, and 2047
  // gives 2.
  return length / kKilobyte + 1;
}
// An exact multiple still gains a kilobyte; ordinary rounding up would give 1 for 1024 and fail
// here.
static_assert(BlockKilobytes(100) == 1 && BlockKilobytes(1024) == 2);

// Each value is cut to four bits, so 0x12 and 0x34 give 0x24.
constexpr uint8_t HighLowNibbles(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(((high << 4) & 0xF0) | (low & 0x0F));
}

}  // namespace

// Leaves byte 3 as StartCommand made it, where the two other forms of this function put 1 and 2.
bool CVendorCmdDevice::MpsvFn0ReadSub0(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kReadResult, &block)) return false;
  return SendIn(block, buffer, length);
}

// The only one of the three result reads that also writes the length into the block; the others
// hand it to SendIn alone.
bool CVendorCmdDevice::MpsvFn0ReadSub1(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kReadResult, &block)) return false;
  block[3] = 1;
  PutBytesLength(block, length);
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::MpsvFn0Read(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kReadResult, &block)) return false;
  block[3] = 2;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::MpsvFn1Write(const void* data, uint32_t length) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kFunction1, &block)) return false;
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::MpsvFn1Read1(uint8_t p) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kFunction1, &block)) return false;
  block[3] = 1;
  // The parameter sits in byte 5 here, while forms 2, 4 and 5 take it in byte 4.
  block[5] = p;
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::MpsvFn1Read2(uint8_t p) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kFunction1, &block)) return false;
  block[3] = 2;
  block[4] = p;
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::MpsvFn1Read4(uint8_t p, uint16_t w) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kFunction1, &block)) return false;
  block[3] = 4;
  block[4] = p;
  vendor::PutBlockBe16(block, 5, w);
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::MpsvFn1Read5(uint8_t p) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kFunction1, &block)) return false;
  block[3] = 5;
  block[4] = p;
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::MpsvFn16Read(uint8_t high, uint8_t low) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kFunction16, &block)) return false;
  block[4] = HighLowNibbles(high, low);
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::MpsvFn17Read(uint8_t high, uint8_t low, uint16_t w) {
  Block block;
  if (!StartCommand(kMpsvTag, vendor::mpsv::kFunction17, &block)) return false;
  block[4] = HighLowNibbles(high, low);
  vendor::PutBlockBe16(block, 5, w);
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::StartMpsvBlock(uint8_t function, uint32_t kilobytes, Block* block) const {
  if (!StartCommand(kMpsvTag, function, block)) return false;
  Block& b = *block;
  b[4] = ChipSelect();
  vendor::PutBlockBe16(b, 5, address_a_);
  vendor::PutBlockBe16(b, 7, address_b_);
  // Only one byte is left for the count, so both callers check it against kMaxMpsvBlockKilobytes
  // first.
  b[9] = Low8(kilobytes);
  return true;
}

bool CVendorCmdDevice::MpsvWriteBlock(const void* data, uint32_t length) {
  const uint32_t kilobytes = BlockKilobytes(length);
  // The count is one byte: a wrapped count would send a fraction of the page.
  if (kilobytes > kMaxMpsvBlockKilobytes || (data == nullptr && length != 0)) return false;
  Block block;
  if (!StartMpsvBlock(vendor::mpsv::kWriteBlock, kilobytes, &block)) return false;
  // The drive expects the full count: 1500 bytes give 2 kilobytes, so 2048 bytes go out and the
  // last 548 are zeros.
  std::vector<uint8_t> staged(kilobytes * kKilobyte, 0);
  // A null pointer is accepted with length 0, and memcpy must not see it even then.
  if (length != 0) std::memcpy(staged.data(), data, length);
  return SendOut(block, staged.data(), static_cast<uint32_t>(staged.size()));
}

// Reads the whole kilobytes into a staging vector and copies only the asked length, so the
// caller's buffer needs no room for the surplus and stays untouched when the command fails.
bool CVendorCmdDevice::MpsvReadBlock(void* buffer, uint32_t length) {
  const uint32_t kilobytes = BlockKilobytes(length);
  if (kilobytes > kMaxMpsvBlockKilobytes || (buffer == nullptr && length != 0)) return false;
  Block block;
  if (!StartMpsvBlock(vendor::mpsv::kReadBlock, kilobytes, &block)) return false;
  std::vector<uint8_t> staged(kilobytes * kKilobyte, 0);
  if (!SendIn(block, staged.data(), static_cast<uint32_t>(staged.size()))) return false;
  if (length != 0) std::memcpy(buffer, staged.data(), length);
  return true;
}

}  // namespace station
