// Slots 27 and 30 of CZeDevice: the scramble seed table with the scramble set-up, and the
// read-retry table.
#include <algorithm>
#include <vector>

#include "device/device.h"

namespace ze {

namespace {

constexpr size_t kUnitSize = 512;
constexpr size_t kRetryTableSize = 2048;
constexpr uint8_t kRetryTableSelector = 0;
constexpr uint8_t kScrambleModeMask = 0xF0;
constexpr size_t kMaxUnits = 0xFFFF;  // the unit count travels as a 16-bit number

}  // namespace

bool CZeDevice::BuildScrambleSeedTable(std::vector<uint8_t>*) {
  return NotAvailable("building the scramble seed table of the controller kind") != 0;
}

bool CZeDevice::BuildReadRetryTable(std::vector<uint8_t>*) {
  return NotAvailable("building the read-retry table") != 0;
}

int CZeDevice::SendScrambleSetting(uint8_t mode, uint16_t seed, int) {
  std::vector<uint8_t> table;
  if (!BuildScrambleSeedTable(&table)) {
    if (last_error() != ZE_ERROR_NOT_AVAILABLE) set_last_error(ZE_ERROR_RETRY_TABLE_UPLOAD);
    return 0;
  }
  return SendScrambleTable({table.data(), table.size()}, mode, seed);
}

int CZeDevice::SendScrambleTable(std::span<const uint8_t> table, uint8_t scramble_flag,
                                 uint16_t seed) {
  std::vector<uint8_t> buffer(kRetryTableSize, 0);
  std::copy_n(table.begin(), std::min(table.size(), buffer.size()), buffer.begin());
  ZeNandTableRecord upload;
  upload.selector = kRetryTableSelector;
  upload.unit_count = kRetryTableSize / kUnitSize;
  upload.data = ZeDataRecord{static_cast<uint32_t>(buffer.size()), buffer.data()};
  ZeNandRegisterSelectRecord scramble;
  scramble.mode = scramble_flag & kScrambleModeMask;
  scramble.setting = scramble_flag;
  scramble.value = seed & 0xFF;
  ZeCommandStatus status;
  if (!nand_.UploadTable(drive(), &upload, &status) ||
      !nand_.SelectRegister(drive(), &scramble, &status)) {
    set_last_error(ZE_ERROR_RETRY_TABLE_UPLOAD);
    return 0;
  }
  return 1;
}

int CZeDevice::SendReadRetryTable() {
  std::vector<uint8_t> table;
  if (!BuildReadRetryTable(&table)) {
    // A builder this library does not carry yet has said so; any other failure is the table's.
    if (last_error() != ZE_ERROR_NOT_AVAILABLE) set_last_error(ZE_ERROR_READ_RETRY_TABLE);
    return 0;
  }
  return UploadReadRetryTable({table.data(), table.size()});
}

int CZeDevice::UploadReadRetryTable(std::span<const uint8_t> table) {
  const size_t units = (table.size() + kUnitSize - 1) / kUnitSize;
  if (units > kMaxUnits) {
    set_last_error(ZE_ERROR_READ_RETRY_TABLE);
    return 0;
  }
  std::vector<uint8_t> buffer(units * kUnitSize, 0);
  std::copy(table.begin(), table.end(), buffer.begin());
  ZeNandTableRecord upload;
  upload.unit_count = static_cast<uint16_t>(units);
  upload.data = ZeDataRecord{static_cast<uint32_t>(buffer.size()), buffer.data()};
  ZeCommandStatus status;
  if (!nand_.UploadRetryTable(drive(), &upload, &status)) {
    set_last_error(ZE_ERROR_READ_RETRY_TABLE);
    return 0;
  }
  return 1;
}

}  // namespace ze
