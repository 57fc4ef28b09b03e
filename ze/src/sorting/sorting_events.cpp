// The sorting library's event function: every page operation, mode switch and controller query
// the engine asks of the drive, carried out with the normal firmware's commands.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device/command_units.h"
#include "device/device.h"
#include "device/register_access.h"
#include "formats/soft_ecc_pages.h"
#include "platform/byte_order.h"
#include "sorting/sorting_step_context.h"
#include "sorting_api.h"
#include "vendor_functions.h"
#include "ze_api.h"
#include "zeecc.h"

namespace ze {

namespace {

// Page options of the controller: 8 writes and reads through the controller's ECC (24 with the
// newer classes' page-option switch), 1 moves the raw page, 2 is the one-sector IDBT mark.
constexpr uint8_t kOptionEcc = 8;
constexpr uint8_t kOptionEccPaged = 24;
constexpr uint8_t kOptionRaw = 1;
constexpr uint8_t kOptionMark = 2;
// The device's fill bit: soft-ECC fill pages of 0x00 instead of 0xFF.
constexpr uint8_t kFillZeroBit = 0x10;
// The ECC strength whose parity a TLC flash stores three bytes longer.
constexpr uint8_t kTlcLongParityBits = 60;
constexpr uint16_t kTlcLongParityExtra = 3;

// Channel in the low nibble, chip enable in the high one, both cut to four bits: channel 3 with
// chip enable 2 gives 0x23.
uint8_t Target(uint8_t channel, uint8_t chip_enable) {
  return static_cast<uint8_t>((channel & 0x0F) | (chip_enable & 0x0F) << 4);
}

// Handle picks the method by event code, and the method turns the engine's record into device
// calls, with 0 as the answer for a refusal. An object lives for a single call of OnSortingEvent,
// so the soft-ECC switch, which SoftEccBegin sets and Write and Read consult in later events, is
// kept in the step context.
class EventHandler {
 public:
  EventHandler(SortingStepContext& context, CZeDevice& device)
      : context_(context), device_(device), p_(device.run_parameters()) {}

  int Handle(int code, void* record) {
    switch (code) {
      case SORTING_EVENT_OPEN:
        return Open(record);
      case SORTING_EVENT_SORT_MODE:
        return SwitchTo("SORT");
      case SORTING_EVENT_NAND_MODE:
        return SwitchTo("NAND");
      case SORTING_EVENT_ERASE:
        return WithPageRecord(record, [&](const SortingEventRecord& r) { return Erase(r); });
      case SORTING_EVENT_WRITE:
        return WithPageRecord(record, [&](const SortingEventRecord& r) { return Write(r); });
      case SORTING_EVENT_READ:
        return WithPageRecord(record, [&](const SortingEventRecord& r) { return Read(r); });
      case SORTING_EVENT_WRITE_512:
        return WithPageRecord(record, [&](const SortingEventRecord& r) { return WriteMark(r); });
      case SORTING_EVENT_SOFT_ECC_BEGIN:
        return WithPageRecord(record, [&](const SortingEventRecord& r) { return SoftEccBegin(r); });
      case SORTING_EVENT_SOFT_ECC_END:
        return WithPageRecord(record, [&](const SortingEventRecord& r) { return SoftEccEnd(r); });
      case SORTING_EVENT_FACTORY_BAD_COLUMN:
        return FactoryBadColumns(record);
      case SORTING_EVENT_ENABLE_BAD_COLUMN:
        return device_.WriteRegisterTable();
      case SORTING_EVENT_STATUS_CHECK:
        return device_.WaitDeviceReady(-1);
      case SORTING_EVENT_ECC_INFO:
        return EccInfo(record);
      case SORTING_EVENT_NAND_BLOCK_15:
      case SORTING_EVENT_NAND_BLOCK_16:
        return RegisterCommand(code, record);
      case SORTING_EVENT_ECC_MODE:
        if (record == nullptr) return Refuse(code, "no record");
        return device_.SetParameterCodeAndSend(static_cast<uint8_t*>(record)[0]);
      case SORTING_EVENT_READ_RETRY:
        return ReadRetry(record);
      case SORTING_EVENT_BLOCK_BITMAP:
        return BlockBitmap(record);
      default:
        // Codes without a case count as done, so an event this handler has no work for is not
        // reported as a failure.
        return 1;
    }
  }

 private:
  void Log(int level, const std::string& line) {
    if (device_.mp_log() != nullptr) device_.mp_log()->WriteLine(line.c_str(), level);
  }

  // Logs the cause and gives the 0 that ends the event. It leaves the last error alone, so a
  // method with an error code of its own sets that before calling it.
  int Refuse(int code, const char* cause) {
    Log(CMpLog::kHeading, "sorting event " + std::to_string(code) + " refused: " + cause);
    return 0;
  }

  // Copying the record asks no alignment of the engine's pointer and keeps changes to `r` out of
  // the engine's record. The copy still holds the engine's own data pointer, so Read fills the
  // engine's buffer through it. A null record gives 0 without a log line.
  template <typename Fn>
  int WithPageRecord(void* record, Fn fn) {
    if (record == nullptr) return 0;
    SortingEventRecord r;
    std::memcpy(&r, record, sizeof r);
    return fn(r);
  }

  int Open(void* record) {
    if (record == nullptr) return Refuse(SORTING_EVENT_OPEN, "no record");
    if (!device_.InquireWithRetry()) return Refuse(SORTING_EVENT_OPEN, "the inquiry failed");
    uint8_t index = 0;
    if (!device_.FindModuleIndex("SORT", &index)) {
      return Refuse(SORTING_EVENT_OPEN, "the drive does not run the sorting firmware");
    }
    static_cast<uint8_t*>(record)[0] = index;
    return 1;
  }

  // SwitchToModuleFirmware takes no tag, so the module has to be selected and the switch flag set
  // before it. Its result is the answer.
  int SwitchTo(const char* tag) {
    device_.SelectModule(tag);
    device_.set_module_switch(true);
    return device_.SwitchToModuleFirmware();
  }

  // The newer kinds' sorting commands need the sorting firmware to be what the drive runs.
  bool SortFirmwareNeeded(int code) {
    // Kinds other than kZe170 pass without a question to the drive. For kZe170 each call looks the
    // module up anew through FindModuleIndex, and a refusal is logged under the caller's event
    // code.
    if (device_.kind() != ControllerKind::kZe170) return true;
    uint8_t index = 0;
    if (device_.FindModuleIndex("SORT", &index)) return true;
    Refuse(code, "the sorting firmware is not running");
    return false;
  }

  int Erase(const SortingEventRecord& r) {
    // The controller numbers the blocks of a chip enable as the sorting tables do.
    const uint16_t block = r.block;
    return device_.EraseBlock(vendor::nand::kEraseOneBlock, block, p_.tlc_type != 0, false,
                              Target(r.channel, r.bank), 0);
  }

  uint8_t EccOption() const { return device_.page_option_switch() ? kOptionEccPaged : kOptionEcc; }

  int Write(const SortingEventRecord& r) {
    // The controller numbers the blocks of a chip enable as the sorting tables do.
    const uint16_t block = r.block;
    // With soft ECC on, the page is built in WriteSoftEcc and goes out raw, so the null check and
    // the fill below apply to writes through the controller's ECC alone.
    if (context_.soft_ecc != 0) return WriteSoftEcc(r, block);
    if (r.data == nullptr) return Refuse(SORTING_EVENT_WRITE, "no data");
    const uint32_t length = r.byteCount;
    // Declared outside the branch so that the fill bytes live until WritePage has returned; `data`
    // may point into them.
    std::vector<uint8_t> fill;
    const void* data = r.data;
    if (r.writeOption == SORTING_WRITE_FILL_FF) {
      fill.assign(length, 0xFF);
      data = fill.data();
    }
    return device_.WritePage(length, data, r.channel, r.bank, r.sectors, block, r.page, 0,
                             EccOption());
  }

  int WriteSoftEcc(const SortingEventRecord& r, uint16_t block) {
    const std::optional<uint16_t> seed = device_.scramble_seed();
    if (!seed) return Refuse(SORTING_EVENT_WRITE, "soft-ECC pages need the scramble seed");
    SoftEccPageRequest request;
    request.page_size = p_.page_size;
    request.spare_size = p_.spare_size;
    request.seed = *seed;
    request.page = r.page;
    request.kind = SoftEccWriteKindOf(r.writeOption);
    // The fill follows one bit of the run's scramble mode: 0x10 or 0x13 asks for 0x00 bytes, 0x03
    // for 0xFF.
    request.fill_zero = (device_.run_state().scramble_mode & kFillZeroBit) != 0;
    request.data = static_cast<const uint8_t*>(r.data);
    request.data_length = r.byteCount;
    std::vector<uint8_t> page;
    std::string reason;
    if (!BuildSoftEccPage(request, &page, &reason)) {
      device_.set_last_error(ZE_ERROR_PAGE_WRITE);
      return Refuse(SORTING_EVENT_WRITE, reason.c_str());
    }
    const auto length = static_cast<uint32_t>(page.size());
    return device_.WritePage(length, page.data(), r.channel, r.bank,
                             static_cast<uint16_t>(length / kSectorBytes), block, r.page, 0,
                             kOptionRaw);
  }

  int Read(const SortingEventRecord& r) {
    // The controller numbers the blocks of a chip enable as the sorting tables do.
    const uint16_t block = r.block;
    if (r.data == nullptr) return Refuse(SORTING_EVENT_READ, "no buffer");
    if (context_.soft_ecc == 0) {
      return device_.ReadPage(r.byteCount, r.data, r.channel, r.bank, r.sectors, block, r.page, 0,
                              EccOption());
    }
    const std::optional<uint16_t> seed = device_.scramble_seed();
    if (!seed) return Refuse(SORTING_EVENT_READ, "soft-ECC pages need the scramble seed");
    const uint32_t length = SoftEccReadLength(enCalcCodeLen_noHeader(kSoftEccDataLength));
    // The limit is the page with its spare plus one byte less than a sector. A length rounded up
    // to whole sectors may thus end just past the page, while one reaching a full sector beyond it
    // is refused before anything is read.
    if (length == 0 || length > uint32_t{p_.page_size} + p_.spare_size + kSectorBytes - 1) {
      return Refuse(SORTING_EVENT_READ, "the page cannot hold the soft-ECC code word");
    }
    std::vector<uint8_t> raw(length, 0xFF);
    if (!device_.ReadPage(length, raw.data(), r.channel, r.bank,
                          static_cast<uint16_t>(length / kSectorBytes), block, r.page, 0,
                          kOptionRaw)) {
      return 0;
    }
    std::vector<uint8_t> data;
    // A page that does not decode still ends in 1 and hands over whatever bytes `data` holds, so
    // success here means that the page was read, not that its errors were corrected.
    if (DecodeSoftEccPage(std::move(raw), *seed, &data) != 1) {
      // The engine compares what it reads with what it wrote and reports the page itself.
      Log(CMpLog::kDetail, "soft-ECC page did not decode: channel " + std::to_string(r.channel) +
                               ", CE " + std::to_string(r.bank) + ", block " +
                               std::to_string(block) + ", page " + std::to_string(r.page));
    }
    // Never more than the engine's buffer holds: a page shorter than 4096 bytes takes its own.
    std::memcpy(r.data, data.data(), std::min<size_t>(r.byteCount, data.size()));
    return 1;
  }

  // This event carries the mark's byte count in the low byte of `block`, not a block number:
  // 0x0110 gives 16 bytes. The rest of the sector stays zero, and the write goes to block 0, page
  // 0. A count of 0 needs no data and writes an all-zero sector.
  int WriteMark(const SortingEventRecord& r) {
    std::array<uint8_t, kSectorBytes> mark{};
    const size_t count = std::min<size_t>(r.block & 0xFF, mark.size());
    if (count != 0 && r.data == nullptr) return Refuse(SORTING_EVENT_WRITE_512, "no data");
    if (count != 0) std::memcpy(mark.data(), r.data, count);
    return device_.WritePage(kSectorBytes, mark.data(), r.channel, r.bank, 1, 0, 0, 0, kOptionMark);
  }

  // The low byte of `block` is the new value of the soft-ECC switch; 0 keeps pages on the
  // controller's ECC. It is stored after both device commands have succeeded, so a failed begin
  // leaves Write and Read in the mode they had.
  int SoftEccBegin(const SortingEventRecord& r) {
    if (!SortFirmwareNeeded(SORTING_EVENT_SOFT_ECC_BEGIN)) return 0;
    if (!device_.SendScrambleSetting(device_.run_state().scramble_mode,
                                     device_.scramble_seed().value_or(0), 1) ||
        !device_.SetChipRawMode(r.channel, r.bank, true)) {
      return 0;
    }
    context_.soft_ecc = static_cast<uint8_t>(r.block & 0xFF);
    return 1;
  }

  int SoftEccEnd(const SortingEventRecord& r) {
    // Cleared before the device is asked, so later pages go through the controller's ECC even when
    // the chip's raw mode cannot be switched off.
    context_.soft_ecc = 0;
    return device_.SetChipRawMode(r.channel, r.bank, false);
  }

  int FactoryBadColumns(void* record) {
    if (record == nullptr) return Refuse(SORTING_EVENT_FACTORY_BAD_COLUMN, "no record");
    if (!device_.ReadRegisterTable()) return 0;
    std::span<uint8_t> table = device_.register_table();
    // The first piece's count word (the read leaves it as the chip gives it, big-endian).
    const uint16_t count = platform::GetBe16(table.data());
    // The reply points into the device's own register table, not at a copy, so the engine does not
    // own that memory and a later change of the table shows through the pointer. A table that
    // starts with 0x01 0x02 gives a count of 258.
    SortingFactoryBadColumnReply reply{count, table.data()};
    std::memcpy(record, &reply, sizeof reply);
    return 1;
  }

  int EccInfo(void* record) {
    if (record == nullptr) return Refuse(SORTING_EVENT_ECC_INFO, "no record");
    SortingEccInfo info;
    std::memcpy(&info, record, sizeof info);
    uint16_t parity = 0;
    uint8_t sector_kib = 0;
    uint8_t bits = 0;
    // No mode left (the budget takes the whole spare, or is a wrapped deficit): the answer asks
    // for no stronger ECC, and the engine keeps its own numbers.
    if (!device_.DeriveAttributeSetting(info.badColumnBudget, &parity, &sector_kib, &bits)) {
      Log(CMpLog::kDetail, "no ECC mode fits a bad-column budget of " +
                               std::to_string(info.badColumnBudget) + " spare bytes");
      parity = 0;
      bits = 0;
    }
    // A 60-bit mode with 105 parity bytes is reported as 108 on a TLC flash. The failure branch
    // above has set `bits` to 0, so its zero parity gets no addition.
    if (p_.tlc_type != 0 && bits == kTlcLongParityBits) parity += kTlcLongParityExtra;
    info.nextParitySize = parity;
    info.nextEcc = bits;
    std::memcpy(record, &info, sizeof info);
    return 1;
  }

  int RegisterCommand(int code, void* record) {
    if (record == nullptr) return Refuse(code, "no record");
    ZeRegisterAccess access;
    std::memcpy(&access, record, sizeof access);
    return code == SORTING_EVENT_NAND_BLOCK_15 ? device_.ReadSortingRegister(&access)
                                               : device_.WriteSortingRegister(&access);
  }

  int ReadRetry(void* record) {
    if (record == nullptr) return Refuse(SORTING_EVENT_READ_RETRY, "no record");
    SortingReadRetryRecord r;
    std::memcpy(&r, record, sizeof r);
    if (r.length == 0 || r.data == nullptr) return Refuse(SORTING_EVENT_READ_RETRY, "no buffer");
    const bool zero_kind = device_.kind() == ControllerKind::kZe170;
    if (!SortFirmwareNeeded(SORTING_EVENT_READ_RETRY)) return 0;
    ZeNandFeatureRecord feature;
    std::copy(std::begin(r.parameters), std::end(r.parameters), feature.arguments.begin());
    // Set after the copy, so argument 4 holds the mode whatever the parameters brought. The data
    // record below points at the engine's own buffer, which must hold `length` bytes.
    feature.arguments[4] = r.mode;
    feature.target = Target(r.channel, r.chipEnable);
    feature.data = ZeDataRecord{r.length, r.data};
    ZeCommandStatus status;
    if (!device_.nand().ReadFeature(device_.drive(), &feature, &status)) {
      device_.set_last_error(ZE_ERROR_NAND_COMMAND);
      return Refuse(SORTING_EVENT_READ_RETRY, "the chip refused the read");
    }
    // On kZe170 a successful read is followed by a switch to the sorting module; if that switch
    // fails, the event fails although the read itself went through.
    return zero_kind ? SwitchTo("SORT") : 1;
  }

  int BlockBitmap(void* record) {
    if (record == nullptr) return Refuse(SORTING_EVENT_BLOCK_BITMAP, "no record");
    ZeBlockBitmapMessage asked;
    std::memcpy(&asked, record, sizeof asked);
    // The new message takes over just the two sizes and the two pointers, so status, sets and
    // registers start at 0 whatever the engine's record held there.
    ZeBlockBitmapMessage message{};
    message.raw_length = asked.raw_length;
    message.raw = asked.raw;
    message.result_size = asked.result_size;
    message.result = asked.result;
    if (device_.SendMessage(ZE_MSG_BLOCK_BITMAP, &message) == 0) return 0;
    auto* bytes = static_cast<uint8_t*>(record);
    // The answer goes back byte by byte at its offsets, which leaves the sizes and pointers in the
    // engine's record as they were. When SendMessage gives 0, none of these bytes is written.
    bytes[offsetof(ZeBlockBitmapMessage, status)] = message.status;
    bytes[offsetof(ZeBlockBitmapMessage, sets)] = message.sets;
    bytes[offsetof(ZeBlockBitmapMessage, registers)] = message.registers;
    return 1;
  }

  SortingStepContext& context_;
  CZeDevice& device_;
  const ZeMpParameters& p_;
};

}  // namespace

// `context` is the step context that RunSorting registered with the engine; without it or its
// device there is no drive to act on, so the event fails.
int OnSortingEvent(int code, void* record, void* context) {
  auto* step = static_cast<SortingStepContext*>(context);
  if (step == nullptr || step->device == nullptr) return 0;
  EventHandler handler(*step, *step->device);
  return handler.Handle(code, record);
}

}  // namespace ze
