// The table builder's event function: every flash operation, ECC set-up and capacity question
// of a table build, carried out on the production device.
#include "tablebuild/preformat_events.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device/bad_column_store.h"
#include "device/command_units.h"
#include "device/production_devices.h"
#include "formats/idbt_page.h"
#include "formats/soft_ecc_pages.h"
#include "platform/byte_order.h"
#include "production/mp_errors.h"
#include "tablebuild/capacity_message.h"
#include "vendor_functions.h"
#include "ze_api.h"

namespace ze {

namespace {

// The controller decodes the defect tables a page at a time: 4,096 data bytes.
constexpr size_t kDefectTablePageBytes = 4096;
// The status reply: its bytes 4 to 7 are the ECC verdicts of the last read, one per code word.
constexpr size_t kStatusEccBytes = 4;
constexpr size_t kStatusEccOffset = 4;
// A status request whose scope has bit 0 set asks about the last defect-table read.
constexpr uint8_t kScopeDefectRead = 0x01;
constexpr uint8_t kDefectReadFailed = 0xFF;
// The bad-column store takes up to 512 words per die, chip enable and plane.
constexpr uint16_t kMaxBadColumnWords = 512;
constexpr uint8_t kSeedTableSelector = 4;
constexpr uint8_t kOnePlane = 1;
// The raw page read of the defect tables (what the IDBT search reads them with).
constexpr uint8_t kRawReadMode = 9;

uint8_t Target(uint8_t channel, uint8_t chip_enable) {
  return static_cast<uint8_t>((channel & 0x0F) | (chip_enable & 0x0F) << 4);
}

class PreformatEventHandler {
 public:
  explicit PreformatEventHandler(CZe210DowngradeDevice& device)
      : device_(device), run_(device.run_state()), p_(run_.parameters) {}

  int Handle(int code, PreformatEventRecord* record) {
    switch (code) {
      case PF_EVENT_ERASE_BLOCK:
        return Erase(record->erase);
      case PF_EVENT_WRITE_PAGE:
        return Write(record->page);
      case PF_EVENT_READ_PAGE:
        return Read(record->page);
      case 4:
      case 5:
      case 7:
        return 1;
      case PF_EVENT_READ_BLOCK_STATUS:
        return Refuse(code, "the controller's erase-fail list cannot be read in this build");
      case PF_EVENT_SET_BAD_COLUMN:
        return BadColumns(record->badColumn);
      case PF_EVENT_CONFIG_ECC:
        return device_.SetParameterCodeAndSend(record->eccConfig);
      case PF_EVENT_CALC_ECC:
        return CalculateEcc(&record->eccLayout);
      case PF_EVENT_ECC_STATUS:
        return EccStatus(&record->eccStatus);
      case PF_EVENT_HOST_VALUE:
        return Capacity(record);
      case PF_EVENT_AUTO_SWITCH:
        if (record->autoSwitch.tablePlanes == kOnePlane) run_.parameters.force_one_plane = 1;
        return 1;
      case PF_EVENT_WRITE_SEED_TABLE:
        return SeedTable(record->seedTable);
      default:
        return 0;
    }
  }

 private:
  int Refuse(int code, const std::string& cause) {
    if (device_.mp_log() != nullptr) {
      device_.mp_log()->WriteLine(
          ("preformat event " + std::to_string(code) + " refused: " + cause).c_str(),
          CMpLog::kHeading);
    }
    return 0;
  }

  int Erase(const PreformatEraseRequest& r) {
    return device_.EraseBlock(vendor::nand::kEraseOneBlock, r.block, p_.tlc_type != 0, false,
                              Target(r.channel, r.bank), 0);
  }

  // The builder's sector count is not always the transfer's (the zone pages carry the
  // firmware's own count there): the controller moves the length, in whole sectors, and a length
  // that ends inside a sector is padded with 0xFF.
  static uint16_t SectorsOf(uint16_t length) {
    return static_cast<uint16_t>((length + kSectorBytes - 1) / kSectorBytes);
  }

  int Write(const PreformatPageRequest& r) {
    if (r.data == nullptr || r.length == 0) return Refuse(PF_EVENT_WRITE_PAGE, "no data");
    const uint16_t sectors = SectorsOf(r.length);
    std::vector<uint8_t> buffer(size_t{sectors} * kSectorBytes, 0xFF);
    std::memcpy(buffer.data(), r.data, r.length);
    return device_.WritePage(static_cast<uint32_t>(buffer.size()), buffer.data(), r.channel, r.bank,
                             sectors, r.block, r.page, r.addressByte, r.mode);
  }

  int Read(const PreformatPageRequest& r) {
    if ((r.flags & PF_READ_DEFECT_TABLE_PATH) == 0) {
      if (r.data == nullptr || r.length == 0) return Refuse(PF_EVENT_READ_PAGE, "no buffer");
      const uint16_t sectors = SectorsOf(r.length);
      std::vector<uint8_t> buffer(size_t{sectors} * kSectorBytes, 0);
      if (!device_.ReadPage(static_cast<uint32_t>(buffer.size()), buffer.data(), r.channel, r.bank,
                            sectors, r.block, r.page, r.addressByte, r.mode)) {
        return 0;
      }
      std::memcpy(r.data, buffer.data(), r.length);
      return 1;
    }
    // The defect tables are the sorting run's soft-ECC pages: the controller gives their data
    // bytes, and the outcome waits for the ECC status request that follows.
    if (r.data == nullptr || r.length == 0) return Refuse(PF_EVENT_READ_PAGE, "no buffer");
    auto* out = static_cast<uint8_t*>(r.data);
    std::fill_n(out, r.length, uint8_t{0xFF});
    std::vector<uint8_t> page;
    run_.last_raw_read_failed = !ReadDefectTablePage(r, &page);
    if (!run_.last_raw_read_failed) {
      std::copy_n(page.begin(), std::min<size_t>(r.length, page.size()), out);
    }
    return 1;
  }

  // One soft-ECC page of the defect-table area: the code word read raw, descrambled and decoded
  // (the sorting run may have stored it inverted). False when it does not decode.
  bool ReadDefectTablePage(const PreformatPageRequest& r, std::vector<uint8_t>* data) {
    const uint32_t code_length = TablePageCodeLength();
    const uint32_t raw_page = uint32_t{p_.page_size} + p_.spare_size;
    const uint32_t sectors = std::min((code_length + kSectorBytes - 1) / kSectorBytes,
                                      (raw_page + kSectorBytes - 1) / kSectorBytes);
    const std::optional<uint16_t> seed = device_.scramble_seed();
    if (code_length == 0 || sectors == 0 || !seed) return false;
    std::vector<uint8_t> raw(size_t{sectors} * kSectorBytes, 0xFF);
    const uint32_t error = device_.last_error();
    if (!device_.ReadPage(static_cast<uint32_t>(raw.size()), raw.data(), r.channel, r.bank,
                          static_cast<uint16_t>(sectors), r.block, r.page, 0, kRawReadMode)) {
      // Reported through the ECC status request, as a page that did not decode.
      device_.set_last_error(error);
      return false;
    }
    std::fill(raw.begin() + std::min<size_t>(raw.size(), raw_page), raw.end(), uint8_t{0xFF});
    raw.resize(std::max<size_t>(raw.size(), code_length), 0xFF);
    std::vector<uint8_t> code(raw.begin(), raw.begin() + code_length);
    for (int form = 0; form < 2; ++form) {
      if (DecodeSoftEccPage(code, *seed, data) == 1 && data->size() >= kDefectTablePageBytes) {
        return true;
      }
      for (uint8_t& byte : code) byte = static_cast<uint8_t>(~byte);
    }
    return false;
  }

  int EccStatus(PreformatEccStatus* status) {
    std::array<uint8_t, kStatusEccBytes> verdict{};
    if ((status->scope & kScopeDefectRead) != 0) {
      verdict.fill(run_.last_raw_read_failed ? kDefectReadFailed : 0);
      run_.last_raw_read_failed = false;
    } else {
      std::array<uint8_t, CZeDevice::kStatusSize> reply{};
      const ZeDataRecord record{CZeDevice::kStatusSize, reply.data()};
      ZeCommandStatus command;
      if (!device_.nand().ReadStatus(device_.drive(), &record, &command)) {
        device_.set_last_error(mp_error::kStatusPoll);
        return Refuse(PF_EVENT_ECC_STATUS, "the status poll failed");
      }
      std::copy_n(reply.begin() + kStatusEccOffset, kStatusEccBytes, verdict.begin());
    }
    status->any = verdict[0];
    status->dataFail = verdict[1];
    status->dataFailHigh = verdict[2];
    status->spareFail = verdict[3];
    return 1;
  }

  int BadColumns(const PreformatBadColumnRequest& r) {
    if (!device_.register_table_flag()) return 1;
    if (r.enable != 0) return device_.WriteRegisterTable();
    if (r.words > kMaxBadColumnWords) return Refuse(PF_EVENT_SET_BAD_COLUMN, "list too long");
    if (r.words != 0 && r.list == nullptr) return Refuse(PF_EVENT_SET_BAD_COLUMN, "no list");
    const size_t bytes = size_t{r.words} * 2;
    std::span<uint8_t> store = device_.register_table();
    const std::optional<size_t> at = BadColumnStoreOffset(r.die, r.bank, r.plane, store.size());
    if (!at) return Refuse(PF_EVENT_SET_BAD_COLUMN, "no place in the bad-column store");
    if (bytes != 0) std::memcpy(store.data() + *at, r.list, bytes);
    return 1;
  }

  int CalculateEcc(PreformatEccLayout* layout) {
    uint16_t parity = 0;
    uint8_t sector_kib = 0;
    uint8_t bits = 0;
    if (!device_.DeriveAttributeSetting(layout->largestBadColumnCount, &parity, &sector_kib,
                                        &bits)) {
      return Refuse(PF_EVENT_CALC_ECC, "no ECC mode fits the bad columns");
    }
    layout->spareColumnCount = parity;
    layout->unitFlag = sector_kib;
    layout->eccSetting = bits;
    return 1;
  }

  int Capacity(PreformatEventRecord* record) {
    uint32_t answer = 0;
    CapacityMessage message{};
    message.value = record;
    message.answer = &answer;
    if (!device_.SendMessage(ZE_MSG_CAPACITY, &message)) {
      device_.set_last_error(mp_error::kCapacityRefused);
      return 0;
    }
    if ((message.flags & kCapacityAnswerSet) != 0) {
      uint8_t bytes[4];
      std::memcpy(bytes, &answer, sizeof bytes);
      run_.device_capacity = platform::GetBe32(bytes);
      run_.capacity_from_host = true;
    }
    return 1;
  }

  int SeedTable(const PreformatSeedTable& r) {
    if (r.length > kPreformatSeedTableBytes) {
      return Refuse(PF_EVENT_WRITE_SEED_TABLE, "a seed table longer than 2,048 bytes");
    }
    if (r.length != 0 && r.table == nullptr) return Refuse(PF_EVENT_WRITE_SEED_TABLE, "no table");
    std::vector<uint8_t> buffer(kPreformatSeedTableBytes, 0);
    if (r.length != 0) std::memcpy(buffer.data(), r.table, r.length);
    ZeNandTableRecord upload;
    upload.selector = kSeedTableSelector;
    upload.unit_count = static_cast<uint16_t>(kPreformatSeedTableBytes / kSectorBytes);
    upload.data = ZeDataRecord{static_cast<uint32_t>(buffer.size()), buffer.data()};
    ZeCommandStatus status;
    if (!device_.nand().UploadTable(device_.drive(), &upload, &status)) {
      device_.set_last_error(mp_error::kScramble);
      return 0;
    }
    return 1;
  }

  CZe210DowngradeDevice& device_;
  MpRunState& run_;
  const ZeMpParameters& p_;
};

}  // namespace

int OnPreformatEvent(int code, PreformatEventRecord* record, void* device) {
  if (record == nullptr || device == nullptr) return 0;
  PreformatEventHandler handler(*static_cast<CZe210DowngradeDevice*>(device));
  return handler.Handle(code, record);
}

}  // namespace ze
