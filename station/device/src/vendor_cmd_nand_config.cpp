/*
 * Builds the NAND commands that write configuration records, send control values without data and
 * read or reset at a low level. Most of them share the function code kConfiguration, where byte 3
 * picks the record and may also carry a flag in bit 7 or the channel in the high nibble. Methods
 * with a buffer pass it to SendIn or SendOut as it is; those without one send a null buffer of
 * length 0. Channel, chip enable and address come from the device object and must be set before
 * the calls that use them.
 */
#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The NAND module's identification, configuration and control commands.
namespace station {

using vendor_cmd::kNandTag;
using vendor_cmd::Low8;
using vendor_cmd::ModeBits;
using vendor_cmd::PutBytesLength;

namespace {

// The control commands use the same record code as NandWriteConfig7; they differ from it in
// sending no data.
constexpr uint8_t kControlBase = vendor::nand::kConfigRegisterSelect;
constexpr uint8_t kControlMark = 0xAA;

constexpr uint8_t FlagBit7(bool flag) {
  return flag ? 0x80 : 0x00;
}

}  // namespace

// Only the direction is a read: the function code is kErase, which the block-bitmap commands send
// too, and no data comes back. Chip enable and channel go in separate bytes rather than through
// ChipSelect.
bool CVendorCmdDevice::NandFn0Read(uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kErase, &block)) return false;
  block[3] = p;
  vendor::PutBlockBe16(block, 6, address_a_);
  block[10] = chip_enable_;
  block[11] = channel_;
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::NandFn1Read(void* buffer, uint32_t length, uint8_t option) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kMapQuery, &block)) return false;
  PutBytesLength(block, length);
  block[11] = option;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandWriteConfig0(const void* data, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  block[3] = vendor::nand::kConfigParameters;
  PutBytesLength(block, length);
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandWriteConfig1(const void* data, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  // The channel takes the high nibble above the record code, so channel 3 adds 0x30. Low8 drops
  // what no longer fits, which leaves room for channels 0 to 15.
  block[3] = Low8(uint32_t{channel_} << 4 | vendor::nand::kConfigRecord1);
  block[10] = p;
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandWriteConfig2(const void* data, uint32_t length, uint8_t p, uint8_t q) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  // Packed as in NandWriteConfig1, with the channel above another record code.
  block[3] = Low8(uint32_t{channel_} << 4 | vendor::nand::kConfigRecord2);
  block[10] = p;
  block[11] = q;
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandWriteConfig4(const void* data, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  // This record carries no channel, so byte 3 is the bare record code.
  block[3] = vendor::nand::kConfigRecord4;
  block[10] = p;
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandWriteConfig5(const void* data, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  block[3] = vendor::nand::kConfigParameterBlock;
  PutBytesLength(block, length);
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandWriteConfig6(const void* data, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  block[3] = vendor::nand::kConfigChipSetup;
  PutBytesLength(block, length);
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandWriteConfig7(const void* data, uint32_t length, bool flag) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  block[3] = vendor::nand::kConfigRegisterSelect | FlagBit7(flag);
  PutBytesLength(block, length);
  return SendOut(block, data, length);
}

// Bytes 10 and 11 both hold the fixed mark, so the caller's choice is limited to byte 9 and the
// bits added to the record code in byte 3.
bool CVendorCmdDevice::NandControl7(uint8_t high, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  // OR can only add bits: the record code stays in byte 3 whatever the caller passes.
  block[3] = high | kControlBase;
  block[9] = p;
  block[10] = kControlMark;
  block[11] = kControlMark;
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::NandControl7Default(uint8_t high) {
  return NandControl7(high, 0);
}

// The general form of NandControl7: the record's value fills bytes 10 and 11, so a value of 0xAAAA
// builds the same block as NandControl7 does with equal mode and parameter.
bool CVendorCmdDevice::NandConfigCommand(const NandConfigRecord& record) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  block[3] = record.mode | kControlBase;
  block[9] = record.parameter;
  vendor::PutBlockBe16(block, 10, record.value);
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::NandModeCommand(bool on, uint8_t mode, uint16_t value) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  // The parts are added, not ORed, so ModeBits must stay clear of bit 7 and of the bits in
  // kControlBase, or a carry would change the record code.
  block[3] = static_cast<uint8_t>(kControlBase + FlagBit7(on) + ModeBits(mode));
  vendor::PutBlockBe16(block, 10, value);
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::NandConfig8(bool flag) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  block[3] = vendor::nand::kConfigRecord8 | FlagBit7(flag);
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::NandConfigC(bool flag) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfiguration, &block)) return false;
  block[3] = flag ? 0x80 : vendor::nand::kConfigRecordC;
  return SendOut(block, nullptr, 0);
}

// Raw access names its chip in two bytes, the channel in byte 3 and the chip enable in byte 10,
// instead of the combined ChipSelect.
bool CVendorCmdDevice::NandFn5Read(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kRawAccess, &block)) return false;
  block[3] = channel_;
  PutBytesLength(block, length);
  block[10] = chip_enable_;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandFn5ReadEx(void* buffer, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kRawAccess, &block)) return false;
  block[3] = channel_;
  // Only bit 7 of p reaches the drive: 0xFF goes out as 0x80 and 0x7F as 0.
  block[4] = p & 0x80;
  PutBytesLength(block, length);
  block[10] = chip_enable_;
  return SendIn(block, buffer, length);
}

// NandFn5ReadEx with a start word added in bytes 6 and 7, high byte first.
bool CVendorCmdDevice::NandFn5ReadAt(void* buffer, uint16_t word, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kRawAccess, &block)) return false;
  block[3] = channel_;
  block[4] = p & 0x80;
  vendor::PutBlockBe16(block, 6, word);
  PutBytesLength(block, length);
  block[10] = chip_enable_;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandFn7Command(uint8_t a, uint8_t b, uint8_t c) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kReset, &block)) return false;
  block[3] = a;
  block[4] = b;
  block[5] = c;
  return SendIn(block, nullptr, 0);
}

// Adds a target to NandFn7Command: the address and the chip select come from the device object,
// and w follows the address in bytes 8 and 9.
bool CVendorCmdDevice::NandFn7CommandAt(uint8_t a, uint8_t b, uint8_t c, uint16_t w) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kReset, &block)) return false;
  block[3] = a;
  block[4] = b;
  block[5] = c;
  vendor::PutBlockBe16(block, 6, address_a_);
  vendor::PutBlockBe16(block, 8, w);
  block[10] = ChipSelect();
  return SendIn(block, nullptr, 0);
}

// Forces bit 0 of a, so 4 goes out as 5 while an odd value is unchanged.
bool CVendorCmdDevice::NandFn7CommandAt1(uint8_t a, uint8_t b, uint8_t c, uint16_t w) {
  return NandFn7CommandAt(a | 1, b, c, w);
}

bool CVendorCmdDevice::NandFn24Read(uint32_t n) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFunction24, &block)) return false;
  // Byte 11 carries the exponent of a power of two: 2, 4 and 8 become 1, 2 and 3. Other values, 0
  // and 3 among them, are sent like 1 and not refused.
  switch (n) {
    case 2:
      block[11] = 1;
      break;
    case 4:
      block[11] = 2;
      break;
    case 8:
      block[11] = 3;
      break;
    default:  // 1 and anything the firmware does not know
      block[11] = 0;
      break;
  }
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::NandFn27Write(uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFunction27, &block)) return false;
  // The low seven bits of p are dropped, so the command carries a single on or off bit.
  block[3] = p & 0x80;
  return SendOut(block, nullptr, 0);
}

}  // namespace station
