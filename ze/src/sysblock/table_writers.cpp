// The table writers of the system block: each starts from the filler page, writes one page and
// reads back what the controller will rely on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "device/bad_column_store.h"
#include "formats/seed_table.h"
#include "pages/linf_record.h"
#include "pages/table_pages.h"
#include "platform/byte_order.h"
#include "production/mp_errors.h"
#include "sorting/data_randomiser.h"
#include "sysblock/system_block_writer.h"

namespace ze {

namespace {

// Each group's record is a big-endian page count followed by one bit per page of the block, so
// 1024 bytes serve blocks of up to 8176 pages.
constexpr size_t kGroupRecordSize = 1024;
constexpr size_t kNftlGroupCount = 118;
constexpr size_t kMaxGroups = 4;
constexpr uint32_t kGroupMappingEntries = 1;
constexpr size_t kBadColumnTotalOffset = 8;
constexpr size_t kBadColumnDataOffset = 10;
constexpr uint32_t kLbctCheckBytes = 512;
constexpr size_t kWkAttributes = 157;
constexpr size_t kRegisterLogBytes = 160;
constexpr uint8_t kAttributeSlcTlcPlanes = 0x02;
constexpr uint8_t kAttributePageMode = 0x04;

std::string PageText(const char* text, uint16_t page) {
  return std::string(text) + std::to_string(page);
}

}  // namespace

// WriteLinfPage and WriteScrambleSeedTable return through this once their page has been tried. A
// page written well still counts as failed when the restore fails.
int CSystemBlockWriter::RestoreScrambleSetting(int result) {
  const uint32_t cause = device_.last_error();
  const int restored = device_.SendScrambleSetting(
      run_.scramble_mode, device_.scramble_seed().value_or(0), kStoredSeedTableType);
  if (result == 0) {
    device_.set_last_error(cause);
    return 0;
  }
  return restored;
}

int CSystemBlockWriter::WriteTablePage(uint16_t block, uint16_t page,
                                       std::span<const uint8_t> content, uint32_t check_length,
                                       const char* what) {
  const uint32_t page_size = PageSize();
  // Checked before the copy, which would otherwise run past the page buffer.
  if (content.size() > page_size || check_length > page_size) {
    return RefuseOverflow(std::string(what) + ": " + std::to_string(content.size()) +
                          " bytes do not fit a page of " + std::to_string(page_size));
  }
  std::vector<uint8_t> bytes = filler_;
  std::copy(content.begin(), content.end(), bytes.begin());
  const uint8_t option = TableOption();
  if (!WritePageBytes(block, page, bytes.data(), page_size, option)) return 0;
  // Zero means write only: content that is empty and checked by its own length passes with no
  // read-back.
  if (check_length == 0) return 1;
  std::vector<uint8_t> back;
  if (!ReadBack(block, page, check_length, option, &back)) return 0;
  // The comparison is with the merged page, so a check longer than the content also covers the
  // filler behind it.
  if (!std::equal(bytes.begin(), bytes.begin() + check_length, back.begin())) {
    Log(CMpLog::kHeading, std::string(what) + " at page " + std::to_string(page) +
                              " reads back other bytes than written");
    device_.set_last_error(mp_error::kSystemPageMismatch);
    return 0;
  }
  return 1;
}

int CSystemBlockWriter::WriteLinfPage(uint16_t block, uint16_t page) {
  Log(CMpLog::kDetail, PageText("Write LINF - page", page));
  const ZeMpParameters& p = run_.parameters;
  if (PageSize() < kLinfPageBytes) {
    return RefuseOverflow("LINF: the page of " + std::to_string(PageSize()) +
                          " bytes is smaller than the " + std::to_string(kLinfPageBytes) +
                          " bytes of the LINF page");
  }
  const uint16_t seed = device_.scramble_seed().value_or(0);
  LinfInputs in;
  in.pages_per_block = p.pages_per_block;
  in.pinf_block = block;
  // This number must be set before the LINF page is written; until then it is kNoPage.
  in.pinf_page = pinf_page_number_;
  in.flash_class = p.flash_class;
  in.scramble_mode = run_.scramble_mode;
  in.scramble_seed = seed;
  const std::string& model = device_.identification().model;
  in.model = reinterpret_cast<const uint8_t*>(model.data());
  in.model_length = model.size();
  in.first_id_byte = device_.identification().id[0];
  std::array<uint8_t, kLinfRecordSize> record{};
  std::string reason;
  if (!BuildLinfRecord(in, &record, &reason)) return RefuseOverflow(reason);

  std::vector<uint8_t> bytes(filler_.begin(), filler_.begin() + kLinfPageBytes);
  // Scrambled before the records go in, so the records themselves stay plain in the buffer. The
  // other order would garble them.
  sorting::ScrambleBuffer(bytes.data(), seed, static_cast<uint16_t>(bytes.size()));
  // Copies of one record start at 0, 128, 256 and so on, as long as a whole record fits in 3072
  // bytes. One readable copy is enough to pass the check below.
  for (uint32_t at = 0; at + kLinfRecordSize <= kLinfPageBytes; at += kLinfRecordStep) {
    std::copy(record.begin(), record.end(), bytes.begin() + at);
  }
  const bool ze270 = device_.kind() == ControllerKind::kZe270;
  // ZE270 writes with mode 192 and its fixed seed, the other kinds with mode 0 and the run's seed.
  // The change stays in force until RestoreScrambleSetting.
  if (!device_.SendScrambleSetting(ze270 ? kZe270LinfScrambleMode : 0,
                                   ze270 ? kZe270LinfScrambleSeed : seed, kStoredSeedTableType)) {
    return 0;
  }
  const uint8_t option = TableOption();
  std::vector<uint8_t> back;
  // The && skips the read-back when the write failed, so back is filled whenever result is
  // nonzero.
  int result = WritePageBytes(block, page, bytes.data(), kLinfPageBytes, option) &&
               ReadBack(block, page, kLinfPageBytes, option, &back);
  if (result != 0) {
    bool found = false;
    for (uint32_t at = 0; at + kLinfRecordSize <= kLinfPageBytes && !found; at += kLinfRecordStep) {
      found = std::equal(record.begin(), record.end(), back.begin() + at);
    }
    if (!found) {
      Log(CMpLog::kHeading, PageText("no LINF record in the read-back of page ", page));
      device_.set_last_error(mp_error::kLinfRecordMissing);
      result = 0;
    }
  }
  return RestoreScrambleSetting(result);
}

int CSystemBlockWriter::WriteGroupPages(uint16_t block, uint16_t page) {
  Log(CMpLog::kDetail, PageText("Write Group Pages - page", page));
  const uint16_t pages_per_block = run_.parameters.pages_per_block;
  const size_t groups = run_.nftl_state[kNftlGroupCount];
  // Rounded up to whole bytes: 258 pages take 33 bytes, the last with two bits in use.
  const size_t bitmap_bytes = (size_t{pages_per_block} + 7) / 8;
  if (groups > kMaxGroups || 2 + bitmap_bytes > kGroupRecordSize) {
    return RefuseOverflow("group pages: " + std::to_string(groups) + " groups of " +
                          std::to_string(pages_per_block) + " pages do not fit their records");
  }
  std::vector<uint8_t> content(
      filler_.begin(), filler_.begin() + std::min(filler_.size(), groups * kGroupRecordSize));
  if (content.size() < groups * kGroupRecordSize) {
    return RefuseOverflow("group pages: " + std::to_string(groups) +
                          " records do not fit a page of " + std::to_string(PageSize()));
  }
  for (size_t g = 0; g < groups; ++g) {
    // kNoPage is never below pages_per_block, so list entries the source leaves alone are skipped
    // when the bitmap is made.
    std::vector<uint16_t> list(pages_per_block, kNoPage);
    uint16_t count = 0;
    if (!group_pages_(static_cast<uint8_t>(g), list.data(), &count, kGroupMappingEntries)) {
      Log(CMpLog::kHeading,
          "group pages: the pages of group " + std::to_string(g) + " cannot be read");
      return 0;
    }
    uint8_t* record = content.data() + g * kGroupRecordSize;
    platform::PutBe16(record, count);
    // A set bit means the page is not in the group; the loop clears the bit of each listed page.
    std::fill_n(record + 2, bitmap_bytes, uint8_t{0xFF});
    for (size_t i = 0; i < std::min<size_t>(count, list.size()); ++i) {
      if (list[i] < pages_per_block) {
        // Page 10 clears bit 2 of record byte 3, turning 0xFF into 0xFB. A page listed twice
        // changes nothing the second time.
        record[2 + list[i] / 8] =
            static_cast<uint8_t>(record[2 + list[i] / 8] & ~(1u << (list[i] % 8)));
      }
    }
  }
  // The read-back covers the first record: two groups write 2048 bytes and compare 1024. With no
  // groups the check is 0 and the page holds filler alone.
  const auto check = static_cast<uint32_t>(std::min(content.size(), kGroupRecordSize));
  return WriteTablePage(block, page, content, check, "group pages");
}

int CSystemBlockWriter::WriteScrambleSeedTable(uint16_t block, uint16_t page) {
  Log(CMpLog::kDetail, PageText("Write Scramble Seed Table - page", page));
  const ZeSeedTable table(kStoredSeedTableType);
  // Mode 3 has to be in force for both the write and the read-back, so the setting goes back only
  // after WriteTablePage returns.
  if (!device_.SendScrambleSetting(kSeedTableScrambleMode, device_.scramble_seed().value_or(0),
                                   kStoredSeedTableType)) {
    return 0;
  }
  const int result = WriteTablePage(block, page, table.bytes(),
                                    static_cast<uint32_t>(table.length()), "scramble seed table");
  return RestoreScrambleSetting(result);
}

bool CSystemBlockWriter::ReadRetryTable(std::vector<uint8_t>* table) {
  // Built once and kept in the run state, so later system blocks reuse it. A failed build stores
  // nothing and is tried again on the next call.
  if (!run_.system_read_retry_table) {
    std::vector<uint8_t> built;
    if (!device_.BuildReadRetryTable(&built)) {
      // ZE_ERROR_NOT_AVAILABLE reaches the caller as it is; anything else becomes the read-retry
      // table error.
      if (device_.last_error() != ZE_ERROR_NOT_AVAILABLE) {
        device_.set_last_error(ZE_ERROR_READ_RETRY_TABLE);
      }
      return false;
    }
    run_.system_read_retry_table = std::move(built);
  }
  *table = *run_.system_read_retry_table;
  return true;
}

int CSystemBlockWriter::WriteReadRetryTable(uint16_t block, uint16_t page) {
  Log(CMpLog::kDetail, PageText("Write Read Retry Table - page", page));
  std::vector<uint8_t> table;
  if (!ReadRetryTable(&table)) return 0;
  return WriteTablePage(block, page, table, static_cast<uint32_t>(table.size()),
                        "read-retry table");
}

void CSystemBlockWriter::TakeBadColumns(std::vector<BadColumnUnit>* units) {
  // The table build keeps each list where the controller's register table holds it: per die,
  // chip enable and plane a big-endian count word, then the columns. The store has no channel:
  // its lists are the units of channel 0 (unit = (channel x dies + die) x banks + bank).
  const ZeMpParameters& p = run_.parameters;
  const std::span<uint8_t> store = device_.register_table();
  for (size_t die = 0; die < p.dies; ++die) {
    for (size_t bank = 0; bank < std::min<size_t>(p.banks, kBadColumnStoreChipEnables); ++bank) {
      // The unit number with channel 0: with 4 banks, die 1 and bank 2 give unit 6.
      const size_t unit = die * p.banks + bank;
      for (size_t plane = 0; plane < kBadColumnStorePlanes; ++plane) {
        const std::optional<size_t> at = BadColumnStoreOffset(die, bank, plane, store.size());
        if (unit >= units->size() || !at) continue;
        const uint8_t* piece = store.data() + *at;
        // One word of the piece is the count itself, hence the minus one. The cap keeps a larger
        // stored count from reading into the next piece.
        const size_t count =
            std::min<size_t>(platform::GetBe16(piece), kBadColumnStorePieceBytes / 2 - 1);
        std::vector<uint16_t>& list = (*units)[unit].lists[plane];
        list.clear();
        for (size_t i = 0; i < count; ++i) list.push_back(platform::GetBe16(piece + 2 + 2 * i));
      }
    }
  }
}

int CSystemBlockWriter::WriteBadColumnTable(uint16_t block, uint16_t page) {
  const ZeMpParameters& p = run_.parameters;
  BadColumnInputs in;
  in.kind = device_.kind();
  in.flash_vendor = p.flash_vendor;
  in.wide_count = run_.idbt.wide_bad_columns;
  in.channels = p.channels;
  in.dies = p.dies;
  in.banks = p.banks;
  // Sized for all channels, while the store can fill only those of channel 0: 2 channels, 1 die
  // and 4 banks make 8 units, of which at most 0 to 3 get lists.
  in.units.resize(size_t{p.channels} * p.dies * p.banks);
  if (device_.register_table_flag()) TakeBadColumns(&in.units);
  std::vector<uint8_t> bytes(PageSize(), 0);
  std::string reason;
  if (!BuildBadColumnPage(in, bytes.data(), bytes.size(), &reason)) return RefuseOverflow(reason);
  const uint32_t data_bytes = platform::GetBe16(&bytes[kBadColumnTotalOffset]);
  // A data offset of 512 and a length of 40 give a check of 552 bytes.
  const uint32_t check = platform::GetBe16(&bytes[kBadColumnDataOffset]) + data_bytes;
  Log(CMpLog::kDetail,
      PageText("Write Bad Column Table - page", page) + ", " + std::to_string(data_bytes));
  // The span is cut to the buffer but the check is not, so a sum beyond the page reaches
  // WriteTablePage and is refused there.
  return WriteTablePage(block, page, {bytes.data(), std::min<size_t>(check, bytes.size())}, check,
                        "bad column table");
}

int CSystemBlockWriter::WriteDowngradeInfoTable(uint16_t block, uint16_t page) {
  Log(CMpLog::kDetail, PageText("Write Downgrade Info Table - page", page));
  const ZeMpParameters& p = run_.parameters;
  const auto& fpb = run_.flash_parameter_block;
  DowngradeInputs in;
  in.kind = device_.kind();
  in.nftl_state = &run_.nftl_state;
  in.planes = p.planes & ZE_MP_PLANES_COUNT_MASK;
  in.banks = p.banks;
  in.channels = p.channels;
  // The controller's parameter block: its blocks-per-die and pages-per-block words as stored,
  // and the blocks of its first four units.
  in.word_a = {fpb[vendor::nand::kFlashBlocksPerDie], fpb[vendor::nand::kFlashBlocksPerDie + 1]};
  in.word_b = {fpb[vendor::nand::kFlashPagesPerBlock], fpb[vendor::nand::kFlashPagesPerBlock + 1]};
  for (size_t i = 0; i < in.per_unit_values.size(); ++i) {
    in.per_unit_values[i] = platform::GetBe16(&fpb[vendor::nand::kFlashUnitBlocks + 2 * i]);
  }
  in.tlc_type = p.tlc_type;
  in.slc_tlc_planes_differ = (run_.idbt.attribute_b & kAttributeSlcTlcPlanes) != 0;
  in.page_mode = (run_.idbt.attribute_c & kAttributePageMode) != 0;
  std::vector<uint8_t> bytes(PageSize(), 0);
  std::string reason;
  if (!BuildDowngradePage(in, bytes.data(), bytes.size(), &reason)) return RefuseOverflow(reason);
  char line[64];
  // For the log only: bytes 157 to 160 of the built page. The line takes 36 characters, well
  // within the buffer.
  std::snprintf(line, sizeof(line), "WK Attributes 0x%02X, 0x%02X, 0x%02X, 0x%02X",
                bytes[kWkAttributes], bytes[kWkAttributes + 1], bytes[kWkAttributes + 2],
                bytes[kWkAttributes + 3]);
  Log(CMpLog::kDetail, line);
  // The zeroed buffer only serves the build; past kDowngradeInfoSize the page on flash holds
  // filler, not zeros.
  return WriteTablePage(block, page, {bytes.data(), kDowngradeInfoSize},
                        static_cast<uint32_t>(kDowngradeInfoSize), "downgrade info table");
}

int CSystemBlockWriter::WriteLbctTable(uint16_t block, uint16_t page) {
  Log(CMpLog::kDetail, PageText("Write LBCT Table - page", page));
  LbctInputs in;
  in.tables = &run_.lbct_tables;
  in.block = block;
  in.entry_count = run_.lbct_entry_count;
  std::vector<uint8_t> bytes(PageSize(), 0);
  std::string reason;
  if (!BuildLbctPage(in, bytes.data(), bytes.size(), &reason)) return RefuseOverflow(reason);
  // Used as both content and check, so beyond the first 512 bytes the page holds filler; a smaller
  // page lowers the limit to its own size.
  const uint32_t check = std::min<uint32_t>(kLbctCheckBytes, PageSize());
  return WriteTablePage(block, page, {bytes.data(), check}, check, "LBCT table");
}

int CSystemBlockWriter::WriteCtrlRegisterTable(uint16_t block, uint16_t page) {
  Log(CMpLog::kDetail, PageText("Write Ctrl Register Table - page", page));
  const ZeControlRegisterTable* table = run_.parameters.control_registers;
  // The bytes come from the host; without them the step fails with the page overflow code that
  // RefuseOverflow sets.
  if (table == nullptr || table->data == nullptr) {
    return RefuseOverflow("control register table: the host gave no table bytes");
  }
  CMpLog* log = device_.mp_log();
  if (log != nullptr) {
    // Logs at most the first 160 bytes; a shorter table is logged whole.
    log->WriteTable(table->data,
                    static_cast<int>(std::min<size_t>(kRegisterLogBytes, table->length)),
                    CMpLog::kDetail);
  }
  // The whole table is compared; one longer than the page is refused, and a length of 0 leaves a
  // filler page with no read-back.
  return WriteTablePage(block, page, {table->data, table->length}, table->length,
                        "control register table");
}

}  // namespace ze
