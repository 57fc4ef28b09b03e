/*
 * Builds the NAND commands that read and write flash registers, switch the bad-column handling and
 * read tables. Each method fills one block and passes it with the caller's buffer to SendIn or
 * SendOut. The chip comes from state held in the device object, through ChipSelect or
 * ChipSelectUnmasked, so it must be chosen before the call; the two forms are not interchangeable.
 */
#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The NAND module's flash register access, bad-column data and the fc 20 and 21 table reads.
namespace station {

using vendor_cmd::kNandTag;
using vendor_cmd::PutBytesLength;

namespace {

// The switch is inverted on the wire: this bit in byte 11 turns bad columns off, and zero turns
// them on.
constexpr uint8_t kBadColumnsOff = 0x80;

}  // namespace

bool CVendorCmdDevice::NandSetRegister(const void* data, uint32_t length, uint8_t reg) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFeatureWrite, &block)) return false;
  block[3] = reg;
  block[10] = ChipSelectUnmasked();
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandGetRegister(void* buffer, uint32_t length, uint8_t reg) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFeatureRead, &block)) return false;
  block[3] = reg;
  block[10] = ChipSelectUnmasked();
  return SendIn(block, buffer, length);
}

// Shares its function code with the two bad-column switches, but takes byte 11 from BadColumnByte
// instead of an argument.
bool CVendorCmdDevice::NandFn18Write(const void* data, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kRegisterWrite, &block)) return false;
  block[3] = p;
  PutBytesLength(block, length);
  block[10] = ChipSelect();
  block[11] = BadColumnByte();
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandBadColumnSwitch(bool enable) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kRegisterWrite, &block)) return false;
  block[11] = enable ? 0x00 : kBadColumnsOff;
  return SendOut(block, nullptr, 0);
}

bool CVendorCmdDevice::NandBadColumnSwitchEx(bool enable, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kRegisterWrite, &block)) return false;
  block[3] = p;
  block[11] = enable ? 0x00 : kBadColumnsOff;
  return SendOut(block, nullptr, 0);
}

bool CVendorCmdDevice::NandFn19Read(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kRegisterRead, &block)) return false;
  PutBytesLength(block, length);
  block[10] = ChipSelect();
  block[11] = BadColumnByte();
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandFn20Read(void* buffer, uint32_t length, uint8_t code, uint8_t select) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFunction20, &block)) return false;
  PutBytesLength(block, length);
  block[10] = ChipSelectUnmasked();
  // Select is cut to two bits and lands in bits 4 and 5, and code 18 adds bit 3: select 2 with
  // code 18 gives 0x28.
  block[11] = static_cast<uint8_t>(((select & 3) << 4) + (code == 18 ? 8 : 0));
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandFn20ReadEx(void* buffer, uint32_t length, uint8_t code, uint8_t select) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFunction20, &block)) return false;
  PutBytesLength(block, length);
  block[10] = ChipSelectUnmasked();
  // Code 21 has a value of its own here; NandFn20Read treats it like any code other than 18.
  const int table = code == 18 ? 8 : code == 21 ? 16 : 0;
  // Bit 0 is set in every case and select moves to bits 1 and 2, so select 3 with code 21 gives 1
  // + 6 + 16 = 23.
  block[11] = static_cast<uint8_t>(1 + (select & 3) * 2 + table);
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandFn21Read(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFunction21, &block)) return false;
  PutBytesLength(block, length);
  return SendIn(block, buffer, length);
}

}  // namespace station
