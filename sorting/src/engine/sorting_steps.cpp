// The device steps of a run: parameters, pattern, tables, erase, write, power and the read compare
// around the phases other parts provide.
#include <cstring>

#include "engine/data_pattern.h"
#include "engine/quick_sorting.h"
#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "pretest/page_tables.h"

namespace sorting {

namespace {

constexpr uint32_t kParameterReplyBytes = 6;
constexpr int kEraseFailResultPage = 1;
// One bit per block: 2048 bytes cover 16384 blocks of a unit.
constexpr uint32_t kEraseFailBytesPerUnit = 2048;
constexpr uint8_t kHalfEccRetryDefault = 10;
constexpr uint32_t kPowerSettleMs = 2000;
constexpr int kSetFeatureA = 2;
constexpr int kSetFeatureB = 1;
constexpr uint32_t kSetFeatureC = 0x10000000;

}  // namespace

// Derives the page layout and sends it with the error thresholds. With eccBase 1, a 16384-byte
// page, 100 parity bytes and 16 user bytes, a page has 16 code words of 1024 bytes, each takes
// 1124 with parity, and the full page is 16 + 16 * 1124 = 18000. The threshold depends on
// modeBits, sortingMode and retry_flag_, so a change to these calls for sending the parameters
// again.
bool CSortingEngine::SetParameter() {
  log_.Line("Set Parameter");
  const uint32_t code_word = kSectorBytes << settings_.eccBase;
  const uint32_t words_per_page = settings_.pageSize / code_word;
  const uint32_t data_code_word = code_word + settings_.ECCParitySize;
  const uint32_t full_page = settings_.userDataSize + words_per_page * data_code_word;
  uint8_t threshold = settings_.sortingECC;
  // Under the one-third bit sortingECC is set aside: an eccMaxThreshold of 72 gives 36 once
  // retry_flag_ is set, and 10 before that.
  if ((settings_.modeBits & SORTING_MODE_BIT_ONE_THIRD) != 0 && settings_.sortingMode != 3) {
    threshold =
        retry_flag_ ? static_cast<uint8_t>(settings_.eccMaxThreshold / 2) : kHalfEccRetryDefault;
  }
  uint8_t* block = parameter_block_.data();
  std::memset(block, 0, parameter_block_.size());
  platform::PutBe16(block + 0, static_cast<uint16_t>(full_page));
  platform::PutBe16(block + 2, static_cast<uint16_t>(data_code_word));
  platform::PutBe16(block + 4, settings_.pageSize);
  platform::PutBe16(block + 6, settings_.userDataSize);
  platform::PutBe16(block + 8, 0);
  block[10] = threshold;
  block[11] = settings_.userDataThreshold;
  block[12] = static_cast<uint8_t>(words_per_page);
  block[13] = static_cast<uint8_t>(words_per_page);
  block[14] = 0;
  log_.Line(
      "fullPageSize:%u, DataCodewordSize:%u, fullSectorSize:%u,SpareCodewordSize:%d, "
      "dataErrorThreshold:%d, spareErrorThreshold:%d, maxCorrection:%d ",
      full_page, data_code_word, full_page / (settings_.pageSize / kSectorBytes),
      settings_.userDataSize, threshold, settings_.userDataThreshold, settings_.eccMaxThreshold);
  if (!command_->SetParameter(device_, block, static_cast<uint32_t>(parameter_block_.size()))) {
    log_.Line("sorting set parameter fail");
    return Fail(SORTING_ERROR_SET_PARAMETER);
  }
  return true;
}

// Bytes 2 and 3 of the reply, high byte first, are the buffer size: 0x46 0x50 is 18000. Byte 5 is
// the number of code words per page. A size of 0 is refused, as SetPattern and
// FetchEraseFailBitmaps size their buffers by it.
bool CSortingEngine::GetParameter() {
  log_.Line("Get Parameter");
  uint8_t reply[kParameterReplyBytes] = {};
  if (!command_->GetParameter(device_, reply, sizeof reply)) {
    log_.Line("sorting get parameter fail");
    return Fail(SORTING_ERROR_GET_PARAMETER);
  }
  return_buffer_size_ = platform::GetBe16(reply + 2);
  code_words_per_page_ = reply[5];
  log_.Line("codeWordPerPage:%d, returnBufferSize:%d", code_words_per_page_, return_buffer_size_);
  if (return_buffer_size_ == 0) {
    log_.Line("sorting get parameter fail: no buffer size");
    return Fail(SORTING_ERROR_GET_PARAMETER);
  }
  return true;
}

bool CSortingEngine::SetPattern() {
  log_.Line("Set pattern ");
  std::vector<uint8_t> buffer(return_buffer_size_, 0);
  // Seeding again on each call makes a pattern drawn from random_ come out the same, so the one
  // ReadCompareAll sends matches the one sent earlier as long as the pattern settings and buffer
  // size are unchanged.
  random_.Seed(0);
  FillPattern(settings_.patternType, buffer.data(), static_cast<uint32_t>(buffer.size()),
              settings_.patternBytes, random_);
  for (int channel = 0; channel < settings_.channels; ++channel) {
    if (!command_->SetPattern(device_, channel, buffer.data(),
                              static_cast<uint32_t>(buffer.size()))) {
      log_.Line("sorting set pattern fail: channel %d", channel);
      return Fail(SORTING_ERROR_SET_PATTERN);
    }
  }
  log_.Line("pattern Type:%d", settings_.patternType);
  return true;
}

// Works out how the dies lie in block addresses and keeps the answer in gap_, die_shift_ and
// table_blocks_. Nothing is stored on a refusal.
bool CSortingEngine::CheckBlocksGap() {
  log_.Line("Check Blocks Gap");
  log_.Line("physicalBlocks:%d, diesPerCE:%d, realPhysicalBlocks:%d, realDiesPerCE:%d",
            settings_.physicalBlocks, settings_.diesPerCE, settings_.realPhysicalBlocks,
            settings_.realDiesPerCE);
  BlocksGap gap;
  // The qualifier is needed: inside this member the plain name would find the member itself and
  // not the free function.
  switch (sorting::CheckBlocksGap(dies(), &gap)) {
    case GapCheck::kOk:
      break;
    case GapCheck::kNoBlocks:
      log_.Line("physicalBlocks is 0");
      return Fail(SORTING_ERROR_INVALID_SETTINGS);
    case GapCheck::kTooManyBlocks:
      log_.Line("table blocks exceed the %u blocks an IDBT holds", idbt::kMaxBlocks);
      return Fail(SORTING_ERROR_INVALID_SETTINGS);
    case GapCheck::kNoRealDies:
      log_.Line("realDiesPerCE:%d gives no real gap period", settings_.realDiesPerCE);
      return Fail(SORTING_ERROR_INVALID_SETTINGS);
  }
  gap_ = gap;
  die_shift_ = gap.die_shift;
  table_blocks_ = gap.table_blocks;
  if (settings_.diesPerCE >= 2) {
    log_.Line("_bHasBlocksGap:%d", gap_.gap);
    log_.Line("_sortingPhysicalBlocks:%u", table_blocks_);
  }
  if (gap_.real_gap) log_.Line("_bRealHasBlocksGap:%d", gap_.real_gap);
  return true;
}

bool CSortingEngine::SetBlockMappingTable() {
  log_.Line("Set Block Mapping Table");
  const std::vector<uint8_t> map = GapBlockMap(gap_, dies());
  if (!command_->SetTable(device_, 0, kTableBlockMap, 0, map.data(),
                          static_cast<uint32_t>(map.size()))) {
    log_.Line("sorting set block mapping fail");
    return Fail(SORTING_ERROR_SET_BLOCK_MAPPING);
  }
  return true;
}

bool CSortingEngine::SetPageMappingTable() {
  log_.Line("Set Page Mapping Table");
  return SendPageTable(ZeroPageTable(settings_.pagesPerBlock), true);
}

// Draws the block order for a run that is not quick. Seeding with 0 makes the order repeat for the
// same geometry. With fewer than two candidates block_list_ stays as TakeSettings left it, empty.
bool CSortingEngine::CreateTable() {
  if (gap_.gap || gap_.real_gap) log_.Line("Create Table Check Gap");
  std::vector<uint16_t> candidates =
      BlockListCandidates(gap_, dies(), (settings_.modeBits & SORTING_MODE_BIT_SPEED) != 0);
  if (candidates.size() >= 2) {
    random_.Seed(0);
    block_list_ = DrawInRandomOrder(std::move(candidates), random_);
  }
  return true;
}

bool CSortingEngine::QuickSorting() {
  QuickSortingInput input;
  input.mode = settings_.quickSortingMode;
  input.start_block = settings_.quickStartBlock;
  input.number = settings_.quickNumber;
  input.partial_pages = settings_.partialPages;
  input.die_sorting_blocks = settings_.dieSortingBlocks;
  input.die_sorting_method = settings_.dieSortingMethod;
  input.host_list = settings_.quickList;
  input.table_blocks = table_blocks_;
  QuickSortingList list = MakeQuickSortingList(input);
  for (const std::string& line : list.lines) log_.Line("%s", line.c_str());
  for (const std::string& line : list.detail_lines) log_.Detail("%s", line.c_str());
  if (!list.ok) {
    log_.Line("sorting quick parameter fail: %s", list.failure.c_str());
    return Fail(SORTING_ERROR_QUICK_PARAMETER);
  }
  if (list.needs_partial_page_table && !PartialBlockTable()) return false;
  settings_.quickNumber = list.number;
  if (list.read_only) {
    // These override what CheckSortingLevel chose, so that step must come first. The new pattern
    // is only stored here; the SetPattern call in ReadCompareAll sends it.
    run_erase_ = run_read_compare_ = true;
    run_write_ = false;
    settings_.patternType = 8;
    settings_.patternBytes[0] = settings_.patternBytes[1] = 0;
    erase_after_sorting_ = 0;
    settings_.sortingMode = SORTING_MODE_BLOCK;
  }
  block_list_ = std::move(list.blocks);
  const std::vector<uint8_t> map = ListedBlockMap(block_list_, gap_, dies());
  if (!command_->SetTable(device_, 0, kTableBlockMap, 0, map.data(),
                          static_cast<uint32_t>(map.size()))) {
    log_.Line("sorting set block mapping fail");
    return Fail(SORTING_ERROR_SET_BLOCK_MAPPING);
  }
  return true;
}

// Erases table_blocks_ blocks from block_base_ on the units in unit_mask_ and waits for the end.
// With report false the host gets no opening status, and WaitStepDone is told the same.
bool CSortingEngine::SortingErase(bool report) {
  log_.Line("[ sorting Erase ]");
  if (report) {
    SortingStatusRecord zero{};
    if (!SendStatus(SORTING_STATUS_ERASE, &zero)) return false;
  }
  if (!command_->SortingOperation(device_, unit_mask_, settings_.modeBits, 0, kEraseOperation, 0,
                                  static_cast<int>(table_blocks_), block_base_, nullptr, 0)) {
    log_.Line("sorting erase fail");
    return Fail(SORTING_ERROR_ERASE);
  }
  if (!WaitStepDone(SORTING_STATUS_ERASE, 0, block_base_, table_blocks_, report,
                    SORTING_ERROR_ERASE)) {
    return false;
  }
  if ((settings_.modeBits & SORTING_MODE_BIT_ERASE_FAIL_BITMAPS) != 0) {
    // The bit is dropped after the command that carried it, so the bitmaps are fetched once and a
    // later erase in the same run does not append them to erase_fail_list_ again.
    settings_.modeBits &= static_cast<uint8_t>(~SORTING_MODE_BIT_ERASE_FAIL_BITMAPS);
    return FetchEraseFailBitmaps();
  }
  return true;
}

// Cuts one result into a bitmap per unit, so return_buffer_size_ has to hold them all: 2 channels
// of 4 banks need 8 * 2048 = 16384 bytes. A shorter buffer is refused before any slot is read.
bool CSortingEngine::FetchEraseFailBitmaps() {
  std::vector<uint8_t> page(return_buffer_size_, 0);
  if (!command_->GetResult(device_, kEraseFailResultPage, page.data(),
                           static_cast<uint32_t>(page.size()))) {
    log_.Line("sorting get result fail: erase-fail bitmaps");
    return Fail(SORTING_ERROR_GET_RESULT);
  }
  const uint32_t units = uint32_t{settings_.channels} * settings_.banks;
  if (units * kEraseFailBytesPerUnit > page.size()) {
    log_.Line(
        "sorting get result fail: %u units of erase-fail bitmaps need %u bytes, the result "
        "has %zu",
        units, units * kEraseFailBytesPerUnit, page.size());
    return Fail(SORTING_ERROR_GET_RESULT);
  }
  // Bytes needed for one bit per block, rounded up: 1000 blocks give 999 / 8 + 1 = 125.
  // CheckBlocksGap has refused 0 blocks, so the subtraction does not wrap.
  const uint32_t kept = (settings_.physicalBlocks - 1u) / 8u + 1u;  // at most 2,048
  for (uint32_t unit = 0; unit < units; ++unit) {
    const uint8_t* slot = page.data() + unit * kEraseFailBytesPerUnit;
    erase_fail_list_.emplace_back(slot, slot + kept);
  }
  return true;
}

// Switches the flash off and on with two seconds' wait after each, so a successful call takes over
// four seconds. In interfaceMode 1 the feature is sent last, when the power has been back for that
// time.
bool CSortingEngine::PowerCycle() {
  platform::Sleep(kPollIntervalMs);
  if (!command_->FlashPowerCtrl(device_, 0)) {
    log_.Line("sorting power on/off fail: off");
    return Fail(SORTING_ERROR_POWER);
  }
  platform::Sleep(kPowerSettleMs);
  if (!command_->FlashPowerCtrl(device_, 1)) {
    log_.Line("sorting power on/off fail: on");
    return Fail(SORTING_ERROR_POWER);
  }
  platform::Sleep(kPowerSettleMs);
  if (settings_.interfaceMode == 1 &&
      !command_->SetFeature(device_, kSetFeatureA, kSetFeatureB, kSetFeatureC)) {
    log_.Line("sorting set feature fail");
    return Fail(SORTING_ERROR_SET_FEATURE);
  }
  return true;
}

bool CSortingEngine::ReadCompareAll() {
  log_.EmptyLine();
  log_.Line("[ Read Compare ]");
  const uint8_t level = settings_.sortingLevel;
  if (level == SORTING_LEVEL_SCAN_INITIAL_DEFECT || level == SORTING_LEVEL_TLC_AB_CAPACITY) {
    int dies_per_unit = 1;
    const bool scanned = level == SORTING_LEVEL_SCAN_INITIAL_DEFECT
                             ? ScanInitialDefect(&dies_per_unit)
                             : ScanVendorDefectTable(&dies_per_unit);
    return scanned && WriteAndReportTables(dies_per_unit);
  }
  // Counted before the by-die changes below: 2 banks, 2 channels and 4096 table blocks make 16384,
  // the total reported at the end.
  total_unit_blocks_ = uint32_t{settings_.banks} * settings_.channels * table_blocks_;
  int dies_per_unit = 1;
  if (settings_.idbtByDie != 0) {
    // From five dies on, two neighbouring dies are treated as one wide die: 8 dies of 1000 blocks
    // become 4 dies of 1000 + 1024 = 2024 blocks. die_shift_ grows by one to match, so from 10 it
    // becomes 11 and the bases lie 2048 apart. settings_ keeps these values afterwards.
    if (settings_.diesPerCE >= 5) {
      const uint32_t widened =
          settings_.physicalBlocks + RoundUpToPowerOfTwo(settings_.physicalBlocks);
      if (widened > idbt::kMaxBlocks) {
        log_.Line("widened die of %u blocks exceeds the %u blocks an IDBT holds", widened,
                  idbt::kMaxBlocks);
        return Fail(SORTING_ERROR_INVALID_SETTINGS);
      }
      settings_.physicalBlocks = static_cast<uint16_t>(widened);
      settings_.diesPerCE = static_cast<uint8_t>(settings_.diesPerCE / 2);
      ++die_shift_;
    }
    dies_per_unit = settings_.diesPerCE;
    table_blocks_ = settings_.physicalBlocks;
  }
  const bool quick = level == SORTING_LEVEL_QUICK_SORTING && settings_.quickSortingMode != 3 &&
                     settings_.quickSortingMode != 4;
  // A working copy: result_.capacity changes only when the loop has finished without an error.
  uint32_t capacity = result_.capacity;
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      // Added even for a unit that unitSet leaves out, so that units_ keeps one entry for each
      // channel, bank and die and its order stays regular.
      for (int die = 0; die < dies_per_unit; ++die) units_.emplace_back();
      if ((result_.unitSet >> ((channel % 4) * 8 + bank) & 1) == 0) continue;
      SelectUnit(channel, bank);
      for (int die = 0; die < dies_per_unit; ++die) {
        log_.Line("ch:%d, bank:%d, die:%d", channel, bank, die);
        if (!SetPattern()) return false;
        const ReadCompareRequest request = UnitRequest(channel, bank, die, quick);
        // This bank's entries are the last ones added: with 4 dies and 12 entries, die 1 is at 9.
        // The reference is taken after the growth, which could have moved the entries.
        UnitTable& unit = units_[units_.size() - dies_per_unit + die];
        const uint32_t error = later_->ReadCompare(request, &unit, &capacity);
        if (error == SORTING_ERROR_PHASE_NOT_AVAILABLE) {
          return NotAvailable(quick ? "Quick sorting Read Compare" : "read compare");
        }
        if (error != SORTING_ERROR_NONE) return Fail(error);
        // SelectUnit set the base to 0; with die_shift_ 11, die 2 starts at 4096.
        block_base_ = static_cast<uint16_t>(block_base_ + (1u << die_shift_));
      }
    }
  }
  result_.capacity = capacity;
  return WriteAndReportTables(dies_per_unit);
}

// Writes the tables, reports each one, and only then looks at the capacity, so the host also gets
// the per-unit results of a run that ends with too many bad blocks.
bool CSortingEngine::WriteAndReportTables(int dies_per_unit) {
  const uint32_t table_error = later_->WriteTables(settings_, &units_);
  if (table_error == SORTING_ERROR_PHASE_NOT_AVAILABLE) return NotAvailable("IDBT table writing");
  if (table_error != SORTING_ERROR_NONE) return Fail(table_error);
  const uint8_t banks = settings_.banks;
  // ReportIdbtResults walks channels and banks only, so each die counts as a bank during that
  // call: 2 banks of 4 dies become 8. The real count goes back before the outcome is tested, so a
  // failure does not leave the wide value behind.
  settings_.banks = static_cast<uint8_t>(banks * dies_per_unit);
  const bool reported = ReportIdbtResults();
  settings_.banks = banks;
  if (!reported) return false;
  if (result_.capacity == 0) {
    log_.Line("sorting bad blocks too much");
    return Fail(SORTING_ERROR_BAD_BLOCKS_TOO_MUCH);
  }
  return SendStatusWords(SORTING_STATUS_READ_COMPARE, total_unit_blocks_, total_unit_blocks_);
}

ReadCompareRequest CSortingEngine::UnitRequest(int channel, int bank, int die, bool quick) const {
  ReadCompareRequest request;
  request.channel = channel;
  request.bank = bank;
  request.die = die;
  request.block_base = block_base_;
  request.table_blocks = table_blocks_;
  request.quick = quick;
  request.block_list = &block_list_;
  request.settings = &settings_;
  return request;
}

bool CSortingEngine::ReadPage(uint8_t unit, uint8_t flags, uint16_t block, uint16_t page,
                              uint32_t length, std::vector<uint8_t>* out) {
  // Rounds up to whole sectors: 1025 bytes need 3, so out becomes 1536 bytes, more than was asked
  // for. A length of 0 fails without a command being sent.
  const uint32_t sectors = (length + kSectorBytes - 1) / kSectorBytes;
  out->assign(size_t{sectors} * kSectorBytes, 0);
  if (sectors == 0 ||
      !command_->FullReadOperation(device_, unit, flags, block, page, static_cast<int>(sectors),
                                   out->data(), static_cast<uint32_t>(out->size()))) {
    log_.Line("sorting full read fail: block %d, page %d", block, page);
    return Fail(SORTING_ERROR_DEFECT_TABLE_READ);
  }
  return true;
}

bool CSortingEngine::ReportIdbtResults() {
  if (status_function_ == nullptr) return true;
  log_.Line("[GET IDBT Result]");
  const size_t units = size_t{settings_.channels} * settings_.banks;
  // Sized once before the loop, because each status record points into this vector and growing it
  // could move entries the host was given.
  idbt_results_.assign(units, SortingIDBTResult{});
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      SortingIDBTResult& result =
          idbt_results_[static_cast<size_t>(bank) + size_t{settings_.banks} * channel];
      GetIDBTResult(channel, bank, &result);
      SortingStatusRecord record{};
      // Channel in the low byte and bank above it: channel 1, bank 3 is 0x0301.
      record.word0 = static_cast<uint32_t>(channel) | static_cast<uint32_t>(bank) << 8;
      record.pointer = &result;
      if (!SendStatus(SORTING_STATUS_IDBT_RESULT, &record)) return false;
    }
  }
  return true;
}

}  // namespace sorting
