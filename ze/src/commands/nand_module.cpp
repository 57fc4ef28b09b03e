/*
 * Turns caller-filled argument records into vendor command blocks for flash access and sends each
 * as a single command. A command checks its handle and record, takes a block from the base class,
 * writes the record's fields at the byte positions its function expects, and returns the result of
 * Send. Commands that share a layout are thin wrappers that pass a function code, and where it
 * varies a direction or sub-code, to a private Send... helper, which also does the null check for
 * them. Nothing is kept between calls: the block is local, and the data buffer stays the caller's.
 */
#include "commands/nand_module.h"

#include <cstddef>

#include "vendor_functions.h"

namespace ze {

namespace {

using namespace vendor::nand;

constexpr size_t kSubCode = ZeCommandModule::kSubCodeOffset;  // byte 3
constexpr size_t kLength = ZeCommandModule::kLengthOffset;    // bytes 8..9
constexpr size_t kByte4 = 4;
constexpr size_t kByte5 = 5;
constexpr size_t kByte6 = 6;
constexpr size_t kByte7 = 7;
constexpr size_t kByte9 = 9;
constexpr size_t kByte10 = 10;
constexpr size_t kByte11 = 11;

// Positions of the wider fields, given by their first byte. They overlap on purpose, because each
// function lays out the block its own way: byte 3 is the sub-code for most functions, but the high
// byte of the block number in a page command and the first argument in a feature command. An
// offset is therefore valid only for its own function.
constexpr size_t kPageBlockOffset = 3;         // bytes 3..4
constexpr size_t kPagePageOffset = 5;          // bytes 5..6
constexpr size_t kEraseBlockOffset = 6;        // bytes 6..7
constexpr size_t kRawAddressOffset = 6;        // bytes 6..7
constexpr size_t kRegisterValueOffset = 10;    // bytes 10..11
constexpr size_t kFeatureArgumentsOffset = 3;  // bytes 3..7

constexpr uint8_t kChannelMask = 0x0F;
constexpr unsigned kChipEnableShift = 4;

}  // namespace

// The index starts as absent, so set_index has to run before the blocks built here can address the
// module.
CZeNandModule::CZeNandModule() : ZeCommandModule(vendor::nand::kTag) {}

bool CZeNandModule::Erase(HANDLE device, const ZeNandEraseRecord* record, ZeCommandStatus* status) {
  // This refusal returns before Send, so `status` keeps whatever the caller had in it; false with
  // an unchanged status can mean a missing argument.
  if (device == nullptr || record == nullptr) return false;
  vendor::VendorCommandBlock block = Block(kErase);
  block[kSubCode] = record->selector;
  // High byte first: block 0x0123 puts 0x01 in byte 6 and 0x23 in byte 7.
  vendor::PutBlockBe16(block, kEraseBlockOffset, record->block);
  // Byte 9 is the low half of the usual length field. An erase has no data, so the block comes
  // from Block and the flags can use that byte while byte 8 stays zero.
  block[kByte9] = record->flags;
  block[kByte10] = record->parameters[0];
  block[kByte11] = record->parameters[1];
  return Send(device, block, ZeDirection::kIn, 0, nullptr, status);
}

bool CZeNandModule::QueryMap(HANDLE device, const ZeNandMapQueryRecord* record,
                             ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  // Normalised before the block is built, so that the block and the transfer state the same
  // length: 1024 with a null buffer becomes 0 in both. The block holds only 16 bits, so the two
  // agree up to 65535.
  const ZeDataRecord phase = DataPhaseOf(record->reply);
  vendor::VendorCommandBlock block = BlockWithLength(kMapQuery, phase.length);
  block[kSubCode] = record->query;
  block[kByte10] = record->scope;
  block[kByte11] = record->option;
  return Send(device, block, ZeDirection::kIn, phase.length, phase.data, status);
}

bool CZeNandModule::SendParameters(HANDLE device, const ZeDataRecord* record,
                                   ZeCommandStatus* status) {
  // The configuration downloads share one function code and differ only in the sub-code.
  return SendData(device, kConfiguration, kConfigParameters, ZeDirection::kOut, record, status);
}

bool CZeNandModule::SendParameterBlock(HANDLE device, const ZeDataRecord* record,
                                       ZeCommandStatus* status) {
  return SendData(device, kConfiguration, kConfigParameterBlock, ZeDirection::kOut, record, status);
}

bool CZeNandModule::SendChipSetup(HANDLE device, const ZeDataRecord* record,
                                  ZeCommandStatus* status) {
  return SendData(device, kConfiguration, kConfigChipSetup, ZeDirection::kOut, record, status);
}

bool CZeNandModule::SelectRegister(HANDLE device, const ZeNandRegisterSelectRecord* record,
                                   ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  vendor::VendorCommandBlock block = Block(kConfiguration);
  // The OR forces the select bits on whatever the mode holds, so a mode can only add the other
  // bits: 0x10 ORed with 7 is sent as 0x17.
  block[kSubCode] = static_cast<uint8_t>(record->mode | kConfigRegisterSelect);
  block[kByte9] = record->setting;
  vendor::PutBlockBe16(block, kRegisterValueOffset, record->value);
  return Send(device, block, ZeDirection::kIn, 0, nullptr, status);
}

bool CZeNandModule::ReadRegister(HANDLE device, const ZeNandRegisterRecord* record,
                                 ZeCommandStatus* status) {
  return SendRegister(device, kRegisterRead, ZeDirection::kIn, record, status);
}

bool CZeNandModule::WriteRegister(HANDLE device, const ZeNandRegisterRecord* record,
                                  ZeCommandStatus* status) {
  return SendRegister(device, kRegisterWrite, ZeDirection::kOut, record, status);
}

bool CZeNandModule::RawAccess(HANDLE device, const ZeNandRawAccessRecord* record,
                              ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  const ZeDataRecord phase = DataPhaseOf(record->data);
  vendor::VendorCommandBlock block = BlockWithLength(kRawAccess, phase.length);
  block[kSubCode] = record->operation;
  block[kByte4] = record->option;
  block[kByte5] = record->write;
  vendor::PutBlockBe16(block, kRawAddressOffset, record->address);
  block[kByte10] = record->target;
  // Any nonzero value selects data-out, and byte 5 still carries that value unchanged.
  const ZeDirection direction = record->write != 0 ? ZeDirection::kOut : ZeDirection::kIn;
  return Send(device, block, direction, phase.length, phase.data, status);
}

bool CZeNandModule::Reset(HANDLE device, const ZeNandResetRecord* record, ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  // The data phase is independent of bytes 8..9 in this command: a value of 41 without a buffer
  // sends 0x00, 0x29 there and transfers nothing.
  const ZeDataRecord phase = DataPhaseOf(record->data);
  // Bytes 8..9 carry the reset's value here, not the data length.
  vendor::VendorCommandBlock block = BlockWithLength(kReset, record->value);
  block[kSubCode] = record->code;
  return Send(device, block, ZeDirection::kIn, phase.length, phase.data, status);
}

bool CZeNandModule::ReadStatus(HANDLE device, const ZeDataRecord* record, ZeCommandStatus* status) {
  // Sub-code 0 leaves byte 3 as it is in a cleared block; the record's length alone sets how much
  // is asked for.
  return SendData(device, kStatus, 0, ZeDirection::kIn, record, status);
}

bool CZeNandModule::ReadPage(HANDLE device, const ZeNandPageRecord* record,
                             ZeCommandStatus* status) {
  return SendPage(device, kPageRead, ZeDirection::kIn, record, status);
}

bool CZeNandModule::WritePage(HANDLE device, const ZeNandPageRecord* record,
                              ZeCommandStatus* status) {
  return SendPage(device, kPageWrite, ZeDirection::kOut, record, status);
}

bool CZeNandModule::ReadParameterPage(HANDLE device, const ZeNandParameterPageRecord* record,
                                      ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  const ZeDataRecord phase = DataPhaseOf(record->data);
  vendor::VendorCommandBlock block = BlockWithLength(kParameterPage, phase.length);
  block[kByte10] = record->target;
  block[kByte11] = record->interface;
  return Send(device, block, ZeDirection::kIn, phase.length, phase.data, status);
}

bool CZeNandModule::ReadConfiguration(HANDLE device, const ZeDataRecord* record,
                                      ZeCommandStatus* status) {
  return SendData(device, kConfigurationRead, 0, ZeDirection::kIn, record, status);
}

bool CZeNandModule::WriteFeature(HANDLE device, const ZeNandFeatureRecord* record,
                                 ZeCommandStatus* status) {
  return SendFeature(device, kFeatureWrite, ZeDirection::kOut, record, status);
}

bool CZeNandModule::ReadFeature(HANDLE device, const ZeNandFeatureRecord* record,
                                ZeCommandStatus* status) {
  return SendFeature(device, kFeatureRead, ZeDirection::kIn, record, status);
}

bool CZeNandModule::UploadTable(HANDLE device, const ZeNandTableRecord* record,
                                ZeCommandStatus* status) {
  // Both table uploads use the same layout and differ only in the function code.
  return SendTable(device, kTableUpload, record, status);
}

bool CZeNandModule::UploadRetryTable(HANDLE device, const ZeNandTableRecord* record,
                                     ZeCommandStatus* status) {
  return SendTable(device, kRetryTableUpload, record, status);
}

bool CZeNandModule::SendRegister(HANDLE device, uint8_t function, ZeDirection direction,
                                 const ZeNandRegisterRecord* record, ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  const ZeDataRecord phase = DataPhaseOf(record->data);
  vendor::VendorCommandBlock block = BlockWithLength(function, phase.length);
  // A read leaves byte 3 at zero even if write_flags is set, so one record can serve a write and
  // the read that follows. The test is on the function code, not on the direction, so callers must
  // pass a matching pair.
  if (function == kRegisterWrite) block[kSubCode] = record->write_flags;
  block[kByte10] = record->target;
  block[kByte11] = record->unit;
  return Send(device, block, direction, phase.length, phase.data, status);
}

bool CZeNandModule::SendPage(HANDLE device, uint8_t function, ZeDirection direction,
                             const ZeNandPageRecord* record, ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  const ZeDataRecord phase = DataPhaseOf(record->data);
  vendor::VendorCommandBlock block = Block(function);
  vendor::PutBlockBe16(block, kPageBlockOffset, record->block);
  vendor::PutBlockBe16(block, kPagePageOffset, record->page);
  block[kByte7] = record->column;
  // Counts 512-byte sectors, not bytes, which is why the block comes from Block. Nothing derives
  // one from the other: for 16 sectors the caller must also give a data length of 8192.
  vendor::PutBlockBe16(block, kLength, record->sector_count);
  // Channel 2 with chip enable 3 gives 0x32. The mask keeps a channel above 15 out of the
  // chip-enable nibble, and the cast drops chip-enable bits above the fourth.
  block[kByte10] = static_cast<uint8_t>((record->channel & kChannelMask) |
                                        (record->chip_enable << kChipEnableShift));
  block[kByte11] = record->mode;
  return Send(device, block, direction, phase.length, phase.data, status);
}

bool CZeNandModule::SendFeature(HANDLE device, uint8_t function, ZeDirection direction,
                                const ZeNandFeatureRecord* record, ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  const ZeDataRecord phase = DataPhaseOf(record->data);
  vendor::VendorCommandBlock block = Block(function);
  // The array's five elements fill bytes 3..7 and stop short of bytes 8..9, which stay zero: the
  // data length of a feature command goes to Send only.
  for (size_t i = 0; i < record->arguments.size(); ++i) {
    block[kFeatureArgumentsOffset + i] = record->arguments[i];
  }
  block[kByte10] = record->target;
  block[kByte11] = record->unit;
  return Send(device, block, direction, phase.length, phase.data, status);
}

bool CZeNandModule::SendTable(HANDLE device, uint8_t function, const ZeNandTableRecord* record,
                              ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  const ZeDataRecord phase = DataPhaseOf(record->data);
  vendor::VendorCommandBlock block = Block(function);
  // The count is in 512-byte units and is sent as given, separately from the data length: 3 units
  // go with 1536 bytes.
  vendor::PutBlockBe16(block, kLength, record->unit_count);
  block[kByte10] = record->selector;
  return Send(device, block, ZeDirection::kOut, phase.length, phase.data, status);
}

bool CZeNandModule::SendData(HANDLE device, uint8_t function, uint8_t sub_code,
                             ZeDirection direction, const ZeDataRecord* record,
                             ZeCommandStatus* status) {
  if (device == nullptr || record == nullptr) return false;
  const ZeDataRecord phase = DataPhaseOf(*record);
  vendor::VendorCommandBlock block = BlockWithLength(function, phase.length);
  block[kSubCode] = sub_code;
  return Send(device, block, direction, phase.length, phase.data, status);
}

}  // namespace ze
