// Slots 27 and 30 of CZeDevice: the scramble seed table with the scramble set-up, and the
// read-retry table.
#include <algorithm>
#include <string>
#include <vector>

#include "device/device.h"
#include "formats/seed_table.h"
#include "tables/read_retry_table.h"

namespace ze {

namespace {

constexpr size_t kUnitSize = 512;
constexpr size_t kRetryTableSize = 2048;
constexpr uint8_t kRetryTableSelector = 0;
constexpr uint8_t kScrambleModeMask = 0xF0;
constexpr size_t kMaxUnits = 0xFFFF;  // the unit count travels as a 16-bit number

// What the read-retry table builder reads of the flash, over the device's NAND module, its
// message handler and its MP log.
class DeviceRetryAccess final : public ReadRetryFlashAccess {
 public:
  DeviceRetryAccess(CZeDevice& device, CZeNandModule& nand, HANDLE drive, CMpLog* log)
      : device_(device), nand_(nand), drive_(drive), log_(log) {}

  bool ReadRetryRegisters(int channel, int ce, const std::array<uint8_t, 4>& addresses,
                          std::array<uint8_t, 4>* values) override {
    // Each register takes its own one-byte feature read. A failure part way gives false with the
    // earlier values already stored, so the caller must not use them.
    for (size_t i = 0; i < addresses.size(); ++i) {
      std::array<uint8_t, 1> value{};
      ZeNandFeatureRecord read;
      read.arguments[0] = addresses[i];
      read.target = Target(channel, ce);
      read.data = ZeDataRecord{1, value.data()};
      ZeCommandStatus status;
      if (!nand_.ReadFeature(drive_, &read, &status)) return false;
      (*values)[i] = value[0];
    }
    return true;
  }
  // Reads the chip enable's one-time-programmable data and lets the host decode it.
  bool ReadFactoryTable(int channel, int ce, const FactoryTableRead& read,
                        FactoryTableAnswer* answer) override {
    // Both lengths travel in 16-bit message fields, so anything above 0xFFFF is refused here,
    // before the casts below could cut it. A raw size of 0, which FactoryTableReadOf gives for
    // modes without a factory table, is refused as well.
    if (read.raw_size == 0 || read.raw_size > 0xFFFF || read.result_size > 0xFFFF) return false;
    std::vector<uint8_t> raw(read.raw_size, 0);
    ZeNandFeatureRecord command;
    std::copy(read.parameters.begin(), read.parameters.end(), command.arguments.begin());
    // The four parameters fill arguments 0 to 3, so the count goes in as the fifth.
    command.arguments[4] = read.count;
    command.target = Target(channel, ce);
    command.data = ZeDataRecord{static_cast<uint32_t>(raw.size()), raw.data()};
    ZeCommandStatus status;
    if (!nand_.ReadFeature(drive_, &command, &status)) {
      LogLine("read-retry table: the flash read of channel " + std::to_string(channel) + " CE " +
              std::to_string(ce) + " failed");
      return false;
    }
    // The message carries bare pointers into raw and result, so both vectors have to keep their
    // size and stay alive until SendMessage returns.
    std::vector<uint8_t> result(read.result_size, 0);
    ZeBlockBitmapMessage message{};
    message.raw_length = static_cast<uint16_t>(raw.size());
    message.raw = raw.data();
    message.result_size = static_cast<uint16_t>(result.size());
    message.result = result.data();
    if (!device_.SendMessage(ZE_MSG_BLOCK_BITMAP, &message)) {
      LogLine("read-retry table: the host refused the factory table of channel " +
              std::to_string(channel) + " CE " + std::to_string(ce));
      return false;
    }
    // The host's status is passed on unjudged: a nonzero one is still a successful read here, and
    // the table builder decides what to use instead.
    answer->status = message.status;
    answer->sets = message.sets;
    answer->registers = message.registers;
    answer->result = std::move(result);
    return true;
  }
  bool engineer_mode() const override { return log_ != nullptr && log_->engineer_mode(); }
  void LogLine(const std::string& line) override {
    if (log_ != nullptr) log_->WriteLine(line.c_str(), CMpLog::kDetail);
  }

 private:
  static uint8_t Target(int channel, int ce) {
    // Channel in the low four bits, chip enable in the high four: channel 1, CE 2 gives 0x21.
    // Numbers above 15 lose their upper bits.
    return static_cast<uint8_t>((channel & 0x0F) | (ce & 0x0F) << 4);
  }

  CZeDevice& device_;
  CZeNandModule& nand_;
  HANDLE drive_;
  CMpLog* log_;
};

}  // namespace

// Gathers the run's parameters and lends the builder this device's NAND module and log for the
// length of the call. A failure is only logged here; SendReadRetryTable chooses the error code.
bool CZeDevice::BuildReadRetryTable(std::vector<uint8_t>* table) {
  ReadRetryRequest request;
  request.kind = kind();
  request.mode = run_.parameters.read_retry_mode;
  request.channels = run_.parameters.channels;
  request.banks = run_.parameters.banks;
  DeviceRetryAccess access(*this, nand_, drive(), mp_log_.get());
  std::string reason;
  // The ze:: prefix is needed: without it the name finds this member function, which hides the
  // free builder.
  if (!ze::BuildReadRetryTable(request, &access, table, &reason)) {
    RunLog(CMpLog::kHeading, "read-retry table: %s", reason.c_str());
    return false;
  }
  return true;
}

int CZeDevice::SendScrambleSetting(uint8_t mode, uint16_t seed, int table) {
  const ZeSeedTable seeds(table);
  return SendScrambleTable({seeds.bytes().data(), seeds.bytes().size()}, mode, seed);
}

int CZeDevice::SendScrambleTable(std::span<const uint8_t> table, uint8_t scramble_flag,
                                 uint16_t seed) {
  // The upload has a fixed size of 2048 bytes, four units. A shorter table is padded with zeros
  // and a longer one is cut.
  std::vector<uint8_t> buffer(kRetryTableSize, 0);
  std::copy_n(table.begin(), std::min(table.size(), buffer.size()), buffer.begin());
  ZeNandTableRecord upload;
  upload.selector = kRetryTableSelector;
  upload.unit_count = kRetryTableSize / kUnitSize;
  upload.data = ZeDataRecord{static_cast<uint32_t>(buffer.size()), buffer.data()};
  ZeNandRegisterSelectRecord scramble;
  // The flag is sent twice, once with its low four bits cleared and once whole: 0x35 gives mode
  // 0x30 and setting 0x35. Of the seed just the low byte goes out, so 0x1234 sends 0x34.
  scramble.mode = scramble_flag & kScrambleModeMask;
  scramble.setting = scramble_flag;
  scramble.value = seed & 0xFF;
  ZeCommandStatus status;
  // The register is selected only after the table upload has succeeded. Either failure ends in the
  // same error code, so that code does not tell which step failed.
  if (!nand_.UploadTable(drive(), &upload, &status) ||
      !nand_.SelectRegister(drive(), &scramble, &status)) {
    set_last_error(ZE_ERROR_RETRY_TABLE_UPLOAD);
    return 0;
  }
  return 1;
}

// Builds the table, then uploads it. An empty table, as modes 2 and 13 give, is not a failure and
// goes on to the upload with zero units.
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
  // Rounds up to whole units: 1024 bytes make 2, 1025 make 3. The rest of the last unit is sent as
  // zeros.
  const size_t units = (table.size() + kUnitSize - 1) / kUnitSize;
  // Tested before the buffer is allocated and before the cast to 16 bits, which would otherwise
  // wrap a count of 0x10000 to 0.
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
