/*
 * Wraps each command of the page engine in one method that fills a Block and sends it, or asks for
 * a four-byte status. A page read needs several of them in order: ZefeSetRow, ZefeReadCommand,
 * ZefeReadCommandEx, polling with ZefeIsReady, then one of the data reads. Row, column and channel
 * are not parameters but come from address_a_, address_b_ and channel_, so they must be set
 * beforehand.
 */
#include <array>

#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The front-end page engine: row and column set-up, read start, status and data.
namespace station {

using vendor_cmd::kZefeTag;
using vendor_cmd::ModeBits;
using vendor_cmd::PutBytesLength;
using vendor_cmd::PutSectorsLength;

namespace {

constexpr uint8_t kStatusFail = 0x40;
constexpr uint8_t kStatusBusy = 0x80;
constexpr uint8_t kReadStart = 0x81;
constexpr uint8_t kReadFlag = 0x40;

}  // namespace

bool CVendorCmdDevice::ZefeReadData(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kZefeTag, vendor::zefe::kReadData, &block)) return false;
  PutSectorsLength(block, length);
  block[10] = channel_;
  block[11] = 0;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::ZefeReadDataEx(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kZefeTag, vendor::zefe::kReadData, &block)) return false;
  PutSectorsLength(block, length);
  block[10] = channel_;
  // Byte 11 is all that sets this command apart from ZefeReadData, which puts 0 there.
  block[11] = 1;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::ZefeFn4Read(uint8_t p) {
  Block block;
  // Shares its function code with ZefeWriteData but goes out through SendIn with no data, and
  // carries p in byte 11.
  if (!StartCommand(kZefeTag, vendor::zefe::kWriteData, &block)) return false;
  block[11] = p;
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::ZefeWriteData(const void* data, uint32_t length) {
  Block block;
  if (!StartCommand(kZefeTag, vendor::zefe::kWriteData, &block)) return false;
  PutBytesLength(block, length);
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::ZefeReadCommand(bool flag) {
  Block block;
  if (!StartCommand(kZefeTag, vendor::zefe::kReadCommand, &block)) return false;
  block[3] = ChipSelect();
  vendor::PutBlockBe16(block, 7, address_b_);
  // Gives 0x81, or 0xC1 with the flag. ZefeReadCommandEx sends the same block without the 0x81
  // part, so 0x00 or 0x40.
  block[11] = kReadStart | (flag ? kReadFlag : 0);
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::ZefeReadCommandEx(bool flag) {
  Block block;
  if (!StartCommand(kZefeTag, vendor::zefe::kReadCommand, &block)) return false;
  block[3] = ChipSelect();
  vendor::PutBlockBe16(block, 7, address_b_);
  block[11] = flag ? kReadFlag : 0;
  return SendIn(block, nullptr, 0);
}

// *ok is written only when the query succeeds; a first reply byte of 0x40 makes it false.
bool CVendorCmdDevice::ZefeGetFailStatus(bool* ok) {
  if (ok == nullptr) return false;
  std::array<uint8_t, 4> reply;
  if (!SendStatusQuery(kZefeTag, vendor::zefe::kStatus, &reply)) return false;
  *ok = (reply[0] & kStatusFail) == 0;
  return true;
}

// A false result means that the query failed, not that the engine is busy. The retries in
// PollUntilReady rely on this difference.
bool CVendorCmdDevice::ZefeIsReady(bool* ready) {
  if (ready == nullptr) return false;
  std::array<uint8_t, 4> reply;
  if (!SendStatusQuery(kZefeTag, vendor::zefe::kStatus, &reply)) return false;
  *ready = (reply[0] & kStatusBusy) == 0;
  return true;
}

bool CVendorCmdDevice::ZefeSetRow() {
  Block block;
  if (!StartCommand(kZefeTag, vendor::zefe::kSetRow, &block)) return false;
  vendor::PutBlockBe16(block, 4, address_a_);
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::ZefeFn12Read(bool on, uint8_t mode, uint16_t w) {
  Block block;
  if (!StartCommand(kZefeTag, vendor::zefe::kFunction12, &block)) return false;
  // The top bit carries the on switch, and the bits for the mode are added to it.
  block[3] = static_cast<uint8_t>((on ? 0x80 : 0x00) + ModeBits(mode));
  vendor::PutBlockBe16(block, 8, w);
  return SendIn(block, nullptr, 0);
}

}  // namespace station
