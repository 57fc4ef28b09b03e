// The flash page primitives of CZeDevice: one NAND command each.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/command_units.h"
#include "device/device.h"
#include "sorting/data_randomiser.h"
#include "zeecc.h"

namespace ze {

namespace {

constexpr uint8_t kTlcModeBit = 0x40;

// ReadEccPage: one code word of 4096 data bytes, read with column 0 and mode 9.
constexpr int kEccDataLength = 4096;
constexpr uint8_t kEccPageMode = 9;

// The feature record of the enhanced program: register address in byte 3, value in byte 4, end
// mark in byte 5, the chip in byte 10.
constexpr size_t kFeatureAddress = 0;
constexpr size_t kFeatureValue = 1;
constexpr size_t kFeatureEndMark = 2;
constexpr uint8_t kEndMark = 1;

// The data phase of a feature write: the register's new value, then 0. The flash takes the value
// from the data; byte 4 of the block repeats it.
using FeatureValue = std::array<uint8_t, 2>;
constexpr FeatureValue FeatureValueOf(uint8_t value) {
  return {value, 0};
}

uint8_t Target(uint8_t channel, uint8_t chip_enable) {
  return static_cast<uint8_t>(channel | chip_enable << 4);
}

std::string Hex2(const char* format, int a, int b, int c = 0) {
  char text[32];
  std::snprintf(text, sizeof(text), format, a, b, c);
  return text;
}

}  // namespace

int CZeDevice::EraseBlock(uint8_t selector, uint16_t block, bool first_flag, bool second_flag,
                          uint8_t parameter_1, uint8_t parameter_2) {
  ZeNandEraseRecord record;
  record.selector = selector;
  record.block = block;
  record.flags = second_flag  ? vendor::nand::kEraseSecondFlag
                 : first_flag ? vendor::nand::kEraseFirstFlag
                              : 0;
  record.parameters = {parameter_1, parameter_2};
  ZeCommandStatus status;
  if (!nand_.Erase(drive(), &record, &status)) {
    set_last_error(ZE_ERROR_NAND_COMMAND);
    return 0;
  }
  return 1;
}

int CZeDevice::ReadPage(uint32_t length, void* buffer, uint8_t channel, uint8_t chip_enable,
                        uint16_t sectors, uint16_t block, uint16_t page, uint8_t column,
                        uint8_t mode) {
  // The device moves sectors x 512 bytes: a buffer of another length is refused unsent.
  if (buffer == nullptr || length == 0 || length != uint32_t{sectors} * kSectorBytes ||
      channel > kMaxNibble || chip_enable > kMaxNibble) {
    set_last_error(ZE_ERROR_NAND_COMMAND);
    return 0;
  }
  std::memset(buffer, 0, length);
  ZeNandPageRecord record;
  record.block = block;
  record.page = page;
  record.column = column;
  record.sector_count = sectors;
  record.channel = channel;
  record.chip_enable = chip_enable;
  record.mode = run_.parameters.tlc_type != 0 ? static_cast<uint8_t>(mode | kTlcModeBit) : mode;
  record.data = ZeDataRecord{length, buffer};
  ZeCommandStatus status;
  if (!nand_.ReadPage(drive(), &record, &status)) {
    set_last_error(ZE_ERROR_NAND_COMMAND);
    return 0;
  }
  return 1;
}

int CZeDevice::WritePage(uint32_t length, const void* buffer, uint8_t channel, uint8_t chip_enable,
                         uint16_t sectors, uint16_t block, uint16_t page, uint8_t column,
                         uint8_t mode) {
  if (buffer == nullptr || length == 0 || length != uint32_t{sectors} * kSectorBytes ||
      channel > kMaxNibble || chip_enable > kMaxNibble) {
    set_last_error(ZE_ERROR_PAGE_WRITE);
    return 0;
  }
  // The transport takes a writable buffer; the caller's page stays untouched.
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> data(bytes, bytes + length);
  ZeNandPageRecord record;
  record.block = block;
  record.page = page;
  record.column = column;
  record.sector_count = sectors;
  record.channel = channel;
  record.chip_enable = chip_enable;
  record.mode = mode;
  record.data = ZeDataRecord{length, data.data()};
  ZeCommandStatus status;
  if (!nand_.WritePage(drive(), &record, &status)) {
    set_last_error(ZE_ERROR_PAGE_WRITE);
    return 0;
  }
  return 1;
}

int CZeDevice::ReadEccPage(uint8_t channel, uint8_t chip_enable, uint16_t block, uint16_t page,
                           void* destination, uint32_t length) {
  if (destination == nullptr || length > static_cast<uint32_t>(kEccDataLength)) return 0;
  const int code_length = enCalcCodeLen_noHeader(kEccDataLength);
  if (code_length <= 0 || uint32_t{run_.parameters.page_size} + run_.parameters.spare_size <
                              static_cast<uint32_t>(code_length)) {
    return 0;
  }
  if (!scramble_seed_) {
    RunLog(CMpLog::kDetail, "reading an ECC page needs the scramble seed of a production class");
    return 0;
  }
  const uint32_t read_length =
      (static_cast<uint32_t>(code_length) + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
  std::vector<uint8_t> code(read_length, 0xFF);
  if (!ReadPage(read_length, code.data(), channel, chip_enable,
                static_cast<uint16_t>(read_length / kSectorBytes), block, page, 0, kEccPageMode)) {
    return 0;
  }
  for (uint8_t& byte : code) byte = static_cast<uint8_t>(~byte);
  sorting::ScrambleBuffer(code.data(), *scramble_seed_, static_cast<uint16_t>(code_length));
  const int data_length = deCalcDataLen_noHeader(code_length);
  if (data_length < static_cast<int>(length)) return 0;
  std::vector<uint8_t> data(static_cast<size_t>(data_length), 0xFF);
  const int decoded = deDecode_ecc_noHeader(code.data(), code_length, data.data(), data_length);
  // The caller gets what the decoder made of the page also when it failed (the sectors it could
  // correct, the rest as read) and tells the two apart by the result.
  std::memcpy(destination, data.data(), length);
  return decoded == 1 ? 1 : 0;
}

int CZeDevice::RawAccess(const ZeNandRawAccessRecord& record) {
  ZeCommandStatus status;
  if (!nand_.RawAccess(drive(), &record, &status)) {
    set_last_error(ZE_ERROR_NAND_COMMAND);
    return 0;
  }
  return 1;
}

int CZeDevice::EnableEnhanceProgram(uint8_t channel, uint8_t chip_enable) {
  enhance_program_table_ = EnhanceProgramTable::ForMode(run_.parameters.read_retry_mode);
  if (enhance_program_table_.empty()) return 1;
  EngineerLog("EnableHynixEnhanceProgram");
  std::vector<EnhanceProgramRecord>& records = enhance_program_table_.records();
  std::string line;
  for (EnhanceProgramRecord& record : records) {
    uint8_t value = 0;
    ZeNandFeatureRecord read;
    read.arguments[kFeatureAddress] = record.address;
    read.target = Target(channel, chip_enable);
    read.data = ZeDataRecord{1, &value};
    ZeCommandStatus status;
    // Without the register's value there is nothing sound to add the delta to.
    if (!nand_.ReadFeature(drive(), &read, &status)) {
      EngineerLog(line);
      return 0;
    }
    record.saved = value;
    line += Hex2("0x%02X-0x%02X,", record.address, record.saved);
  }
  EngineerLog(line);
  line.clear();
  for (size_t i = 0; i < records.size(); ++i) {
    const EnhanceProgramRecord& record = records[i];
    ZeNandFeatureRecord write;
    FeatureValue value = FeatureValueOf(static_cast<uint8_t>(record.saved + record.delta));
    write.arguments[kFeatureAddress] = record.address;
    write.arguments[kFeatureValue] = value[0];
    write.arguments[kFeatureEndMark] = i + 1 == records.size() ? kEndMark : 0;
    write.target = Target(channel, chip_enable);
    write.data = ZeDataRecord{static_cast<uint32_t>(value.size()), value.data()};
    ZeCommandStatus status;
    if (!nand_.WriteFeature(drive(), &write, &status)) {
      EngineerLog(line);
      return 0;
    }
    line += Hex2("0x%02X-0x%02X(+0x%02X),", record.address, record.saved, record.delta);
  }
  EngineerLog(line);
  return 1;
}

int CZeDevice::DisableEnhanceProgram(uint8_t channel, uint8_t chip_enable) {
  const std::vector<EnhanceProgramRecord>& records = enhance_program_table_.records();
  if (records.empty()) return 1;
  EngineerLog("DisableHynixEnhanceProgram");
  std::string line;
  int result = 1;
  for (size_t i = 0; i < records.size(); ++i) {
    const EnhanceProgramRecord& record = records[i];
    ZeNandFeatureRecord write;
    FeatureValue value = FeatureValueOf(record.saved);
    write.arguments[kFeatureAddress] = record.address;
    write.arguments[kFeatureValue] = value[0];
    write.arguments[kFeatureEndMark] = i + 1 == records.size() ? kEndMark : 0;
    write.target = Target(channel, chip_enable);
    write.data = ZeDataRecord{static_cast<uint32_t>(value.size()), value.data()};
    ZeCommandStatus status;
    // Every register is put back that can be, even after one failed.
    if (!nand_.WriteFeature(drive(), &write, &status)) result = 0;
    line += Hex2("0x%02X-0x%02X,", record.address, record.saved);
  }
  EngineerLog(line);
  return result;
}

}  // namespace ze
