// The bad-column sorting of a run: both passes over every plane, the tables made of their counts
// and what goes to the controller and into the BCT pages.
#include "badcolumn/bad_column_table.h"

#include <algorithm>
#include <string>

#include "badcolumn/bad_column_records.h"
#include "engine/data_pattern.h"
#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "pairing/paired_page_map.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"

namespace sorting {

namespace {

constexpr int kTablePageBitmap = 1;
constexpr uint8_t kModeBitPairBlocks = 0x01;
constexpr uint8_t kReadFlagsSlcPages = 8;
constexpr uint8_t kReadFlagsTlcPages = 16;
constexpr uint32_t kTransferUnit = 512;
constexpr size_t kFactoryBankSlot = 4096;
constexpr size_t kFactoryPlaneSlot = 1024;
constexpr uint8_t kTlcPageGroups = 2;  // settings.tlc of a flash read in its three-page groups

enum Step : uint8_t { kPrepare = 1, kErase = 2, kWrite = 3, kReadCompare = 4, kNothing = 6 };
// The order matters: kWrite programs the pattern that kPrepare sent, and kReadCompare checks
// against the copy kept in page_buffer_. The second kPrepare refills that buffer, so it can only
// follow the comparison; the erase after it removes the test data from the blocks.
constexpr Step kSteps[] = {kPrepare, kErase, kWrite, kReadCompare, kPrepare, kErase, kNothing};

std::string ColumnText(const std::vector<uint16_t>& columns) {
  std::string text;
  for (uint16_t column : columns) text += std::to_string(column) + " ";
  return text;
}

}  // namespace

// Logs the reason and reports engine_error through the engine, whose result is returned so that
// callers can end with a single statement. A last_error of 0 leaves the platform's last error as
// it is.
bool CBadColumnTable::FailWith(uint32_t engine_error, uint32_t last_error, const char* what) {
  engine_->log_.Line("bad column sorting fail: %s", what);
  if (last_error != 0) platform::SetLastError(last_error);
  return engine_->Fail(engine_error);
}

bool CBadColumnTable::column_pairs_sent() const {
  return (engine_->settings_.sortingOption & kOptionColumnPairs) != 0;
}

// Includes column_pairs_sent() because a table of even columns only makes sense for columns that
// were paired. With a nonzero interfaceMode alone, columns are paired in the evaluation but both
// columns of a pair are sent.
bool CBadColumnTable::pair_columns() const {
  return engine_->settings_.interfaceMode != 0 || column_pairs_sent();
}

uint32_t CBadColumnTable::planes() const {
  return engine_->settings_.planes;
}

// Runs the passes, then builds, merges, sends and stores the tables. It changes modeBits and
// planes in the engine's settings while it works; each stage is guarded by ok instead of an early
// return, so both are restored after a failure too.
bool CBadColumnTable::SortBadColumns() {
  SortingSettings& s = engine_->settings_;
  const uint8_t mode_bits = s.modeBits;
  const uint8_t plane_count = s.planes;
  // A plane count of 0 or 1 is treated as 2 for the whole run. planes() reads this setting, so the
  // unit loops, the choice of test blocks and the BCT lists all follow it.
  if (s.planes <= 1) s.planes = 2;
  // With the pair bit clear each test block stands for itself. Only the second pass of a TLC flash
  // with pseudo_plane_ sets it again.
  s.modeBits = static_cast<uint8_t>(s.modeBits & ~kModeBitPairBlocks);
  const bool tlc = s.tlc != 0;
  bool ok = true;
  if (tlc) {
    // Set for the first pass only and cleared before the second. Prepare and ReadAndCompare read
    // it to choose the page list, the read flags and the expected data offset.
    s.modeBits |= SORTING_MODE_BIT_ONE_THIRD;
    engine_->log_.Line("--SLC Mode bad column sorting--");
  } else {
    engine_->log_.Line("--GroupA bad column sorting--");
  }
  ok = RunUnits(true);
  // When half capacity is forced the second pass is skipped, and the tables rest on the first-pass
  // counts alone.
  if (ok && s.sortingLevel != SORTING_LEVEL_FORCE_HALF_CAPACITY) {
    if (tlc) {
      if (engine_->pseudo_plane_) s.modeBits |= kModeBitPairBlocks;
      s.modeBits = static_cast<uint8_t>(s.modeBits & ~SORTING_MODE_BIT_ONE_THIRD);
      engine_->log_.Line("--TLC Mode bad column sorting--");
    } else {
      engine_->log_.Line("--All page bad column sorting--");
    }
    ok = RunUnits(false);
  }
  if (ok) {
    // The factory columns are merged into the lists CreateTables has just made, and both have to
    // be finished before sending, because SendBadColumnTables and BuildBctPages use the same
    // lists.
    CreateTables();
    if ((s.sortingOption & SORTING_OPTION_FACTORY_BAD_COLUMNS) != 0) MergeFactoryTables();
    ok = SendBadColumnTables();
  }
  if (ok) {
    ChooseGoodPlanes();
    ok = BuildBctPages();
  }
  if (ok) ok = LeaveMode();
  s.modeBits = mode_bits;
  s.planes = plane_count;
  return ok;
}

// Enters the bad column mode for all channels and banks, then runs the steps for one channel, bank
// and plane at a time. The first pass creates a record per unit and the second looks it up again,
// so it depends on a first pass having run with the same geometry.
bool CBadColumnTable::RunUnits(bool first_pass) {
  SortingSettings& s = engine_->settings_;
  uint8_t all_units = 0;
  // Channels take the bits from 0 up and banks the bits from 4 up: two channels and two banks give
  // 0x03 | 0x30 = 0x33.
  for (int channel = 0; channel < s.channels; ++channel) all_units |= 1u << channel;
  for (int bank = 0; bank < s.banks; ++bank) all_units |= 1u << (bank + 4);
  if (!engine_->command_->SortingOperationBadColumn(engine_->device_, all_units, kEnterMode)) {
    return FailWith(SORTING_ERROR_SET_PARAMETER, 0, "enter bad column mode");
  }
  {
    const CPairedPageMap map(s.flashType);
    // Both lists start at full capacity, filled with 0xFFFF, so the map can write into them; they
    // are then cut to the number of pages it reported. A return of 0 makes the list empty.
    lower_pages_.assign(CPairedPageMap::kListCapacity, 0xFFFF);
    second_pages_.assign(CPairedPageMap::kListCapacity, 0xFFFF);
    int lower = 0;
    int second = 0;
    const int count = std::min<int>(s.pagesPerBlock, CPairedPageMap::kListCapacity);
    if (map.GetLowerPages(lower_pages_.data(), count, &lower) == 0) lower = 0;
    if (map.GetSecondPages(second_pages_.data(), CPairedPageMap::kListCapacity, &second) == 0) {
      second = 0;
    }
    // The clamp keeps a negative or oversized count from reaching resize, where a negative one
    // would turn into a huge size.
    lower_pages_.resize(static_cast<size_t>(std::clamp(lower, 0, CPairedPageMap::kListCapacity)));
    second_pages_.resize(static_cast<size_t>(std::clamp(second, 0, CPairedPageMap::kListCapacity)));
  }
  // The second pass keeps the records because it adds to their counts.
  if (first_pass) units_.clear();
  for (int channel = 0; channel < s.channels; ++channel) {
    for (int bank = 0; bank < s.banks; ++bank) {
      for (uint32_t plane = 0; plane < planes(); ++plane) {
        channel_ = static_cast<uint8_t>(channel);
        bank_ = static_cast<uint8_t>(bank);
        plane_ = static_cast<uint8_t>(plane);
        unit_selector_ = static_cast<uint8_t>(1u << channel | 1u << (bank + 4));
        engine_->log_.Line("--currentPlane:%u--", plane);
        if (first_pass) {
          BadColumnUnit unit;
          unit.channel = channel_;
          unit.bank = bank_;
          unit.plane = plane_;
          unit.counts.assign(size_t{s.pageSize} + s.spareSize, 0);
          units_.push_back(std::move(unit));
          // Points into units_, and a later push_back may move the elements. The pointer is
          // therefore set anew for each unit and not relied on from one unit to the next.
          unit_ = &units_.back();
        } else {
          const auto found = std::find_if(units_.begin(), units_.end(), [&](const auto& u) {
            return u.channel == channel_ && u.bank == bank_ && u.die == 0 && u.plane == plane_;
          });
          if (found == units_.end()) {
            return FailWith(SORTING_ERROR_INVALID_SETTINGS, 0, "no first-pass record of a unit");
          }
          unit_ = &*found;
        }
        const bool ok = RunSteps(first_pass);
        // Emptied before the result is tested, so the buffer is also cleared when a step failed.
        // Prepare fills it again for the next unit.
        page_buffer_.clear();
        if (!ok) return false;
      }
    }
  }
  return true;
}

// Stops at the first step that fails and leaves the remaining ones undone, including the closing
// erase.
bool CBadColumnTable::RunSteps(bool first_pass) {
  for (Step step : kSteps) {
    bool ok = true;
    switch (step) {
      case kPrepare:
        ok = Prepare(first_pass);
        break;
      case kErase:
        ok = EraseOrWrite(kEraseOperation, SORTING_ERROR_ERASE);
        break;
      case kWrite:
        ok = EraseOrWrite(kWriteOperation, SORTING_ERROR_WRITE);
        break;
      case kReadCompare:
        ok = ReadAndCompare(first_pass);
        break;
      case kNothing:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// Brings the controller and this object into step before an erase. The geometry comes first
// because the ECC numbers are derived from it, the test blocks before the block table that lists
// them, and the page list before its bitmap. It runs twice per unit and pass.
bool CBadColumnTable::Prepare(bool first_pass) {
  SortingSettings& s = engine_->settings_;
  // The buffer's size is also the pattern length: SendPattern sends all of it, and ReadAndCompare
  // wraps around at its end.
  page_buffer_.assign(engine_->return_buffer_size_, 0);
  if (!SetBadColumnParameter() || !GetEccNumbers()) return false;
  if (!ChooseTestBlocks(engine_->table_blocks_, planes(), plane_, &unit_->test_blocks)) {
    return FailWith(SORTING_ERROR_INVALID_SETTINGS, 0, "fewer than 2 table blocks");
  }
  if (!SetBlockTable()) return false;
  const bool one_third = (s.modeBits & SORTING_MODE_BIT_ONE_THIRD) != 0;
  // Kept as a member because ReadAndCompare picks its pages to read from the same list that the
  // bitmap is built from.
  page_list_ = PassPageList(first_pass, one_third, s.pagesPerBlock, lower_pages_);
  if (!SetPageBitmap(page_list_)) return false;
  return SendPattern();
}

// Computes geometry_, which the ECC request, the page reads and the comparison use afterwards, and
// sends the parameter block made from it. The thresholds depend on modeBits, which can differ
// between the passes, so the block is sent again in each Prepare.
bool CBadColumnTable::SetBadColumnParameter() {
  const SortingSettings& s = engine_->settings_;
  const BadColumnGeometryCheck check = ComputeBadColumnGeometry(s, &geometry_);
  if (check != BadColumnGeometryCheck::kOk) {
    engine_->log_.Line("bad column geometry: %s", BadColumnGeometryCheckText(check));
    return FailWith(SORTING_ERROR_INVALID_SETTINGS, 0, "page geometry");
  }
  const BadColumnParameterBlock block = BuildBadColumnParameterBlock(s, geometry_);
  engine_->log_.Line(
      "Set BC fullPageSize:%d, DataCodewordSize:%d, fullSectorSize:%d,SpareCodewordSize:%d, "
      "dataErrorThreshold:%d, spareErrorThreshold:%d, maxCorrection:%d ",
      geometry_.full_page_size, geometry_.code_word_size, geometry_.full_sector_size,
      geometry_.user_data_size, block[BadColumnParameterOffsets::kDataErrorThreshold],
      block[BadColumnParameterOffsets::kSpareErrorThreshold], s.eccMaxThreshold);
  if (!engine_->command_->SetParameter(engine_->device_, block.data(),
                                       static_cast<uint32_t>(block.size()))) {
    return FailWith(SORTING_ERROR_SET_PARAMETER, platform::error::kPathNotFound,
                    "Set BC Parameter");
  }
  return true;
}

// Sends the ECC request out as an event by address and derives the column limit from the structure
// afterwards, so values filled in by the receiver take part. That limit decides which pages count
// as too much. Needs geometry_ to be set.
bool CBadColumnTable::GetEccNumbers() {
  SortingEccInfo info = MakeEccInfoRequest(geometry_);
  // Read from the request before the event goes out, so this member keeps the budget that was
  // asked with.
  bad_column_budget_ = info.badColumnBudget;
  if (!engine_->SendEvent(SORTING_EVENT_ECC_INFO, &info)) {
    return FailWith(SORTING_ERROR_EVENT_FUNCTION, 0, "ECC numbers");
  }
  max_bad_columns_ = MaxBadColumns(geometry_, info);
  engine_->log_.Line(
      "ECC:%d, bad column %d, Next ECC:%d, max bad column:%d, CW Size %d, CW per page",
      engine_->settings_.eccMaxThreshold, bad_column_budget_, info.nextEcc, max_bad_columns_,
      CodeWordSizeUsed(geometry_, info));
  return true;
}

bool CBadColumnTable::SetBlockTable() {
  const bool pairs = (engine_->settings_.modeBits & kModeBitPairBlocks) != 0;
  std::vector<uint8_t> table;
  if (!BuildBlockTable(unit_->test_blocks, pairs, &table)) {
    return FailWith(SORTING_ERROR_SET_TABLE, 0, "test block list empty or past 512 entries");
  }
  engine_->log_.Line("set bad column block table");
  for (uint16_t block : unit_->test_blocks) engine_->log_.Line("plane%d block:%d", plane_, block);
  // An entry is two bytes. Four test blocks give 4 entries in 8 bytes, or 8 entries in 16 bytes
  // when blocks are paired.
  const int entries = static_cast<int>(table.size() / 2);
  if (!engine_->command_->SetTable(engine_->device_, unit_selector_, kTableBlockList, entries,
                                   table.data(), static_cast<uint32_t>(table.size()))) {
    return FailWith(SORTING_ERROR_SET_TABLE, platform::error::kCrc, "block table");
  }
  return true;
}

// Sends the same bitmap to each channel and bank in turn, not just to the unit under test. The
// size check in BuildPageBitmap comes first, so nothing is sent for an unusable page count.
bool CBadColumnTable::SetPageBitmap(const std::vector<uint16_t>& pages) {
  const SortingSettings& s = engine_->settings_;
  std::vector<uint8_t> bitmap;
  if (!BuildPageBitmap(s.pagesPerBlock, pages, &bitmap)) {
    return FailWith(SORTING_ERROR_SET_TABLE, platform::error::kNotEnoughMemory,
                    "page bitmap of 0 or more than 8192 pages");
  }
  for (int channel = 0; channel < s.channels; ++channel) {
    for (int bank = 0; bank < s.banks; ++bank) {
      // One channel bit and one bank bit: channel 1 with bank 0 gives 0x02 | 0x10 = 0x12.
      const int selector = 1 << channel | 1 << (bank + 4);
      if (!engine_->command_->SetTable(engine_->device_, selector, kTablePageBitmap,
                                       static_cast<int>(bitmap.size()), bitmap.data(),
                                       static_cast<uint32_t>(bitmap.size()))) {
        return FailWith(SORTING_ERROR_SET_TABLE, platform::error::kNotEnoughMemory, "page bitmap");
      }
    }
  }
  return true;
}

// Fills page_buffer_ and sends it to the current channel. The buffer then has to stay unchanged
// until ReadAndCompare is done, since it is the only copy of the expected data. An empty buffer is
// reported as a pattern failure.
bool CBadColumnTable::SendPattern() {
  const SortingSettings& s = engine_->settings_;
  FillPattern(s.patternType, page_buffer_.data(), static_cast<uint32_t>(page_buffer_.size()),
              s.patternBytes, engine_->random_);
  if (page_buffer_.empty() ||
      !engine_->command_->SetPattern(engine_->device_, channel_, page_buffer_.data(),
                                     static_cast<uint32_t>(page_buffer_.size()))) {
    return FailWith(SORTING_ERROR_SET_PATTERN, 0, "pattern");
  }
  return true;
}

bool CBadColumnTable::EraseOrWrite(int operation, uint32_t error) {
  const SortingSettings& s = engine_->settings_;
  uint32_t count = static_cast<uint32_t>(unit_->test_blocks.size());
  // Has to match the number of entries SetBlockTable sent, where pairing turns each block into
  // two: four test blocks count as eight. The same count is handed to the wait below.
  if ((s.modeBits & kModeBitPairBlocks) != 0) count *= 2;
  if (!engine_->command_->SortingOperation(engine_->device_, unit_selector_, s.modeBits, 0,
                                           operation, 0, static_cast<int>(count), 0, nullptr, 0)) {
    return FailWith(error, 0, operation == kEraseOperation ? "erase" : "write");
  }
  const int status = operation == kEraseOperation ? SORTING_STATUS_ERASE : SORTING_STATUS_WRITE;
  // The operation is only started above; the step counts as done, and the next one may begin, once
  // this wait returns true.
  return engine_->WaitStepDone(status, 0, 0, count, false, error);
}

// Reads the sample pages of each test block, compares them with the pattern and sums the blocks
// into the current unit. Records per block live only during this call; what remains is the failed
// bits per column, the too-much pages and the test count. A page that cannot be read or compared
// ends it before the unit is changed.
bool CBadColumnTable::ReadAndCompare(bool first_pass) {
  const SortingSettings& s = engine_->settings_;
  const bool tlc = s.tlc != 0;
  const bool one_third = (s.modeBits & SORTING_MODE_BIT_ONE_THIRD) != 0;
  CBadColumnCompare::Setup setup;
  // A view of page_buffer_, not a copy, so the buffer must not be resized or refilled while
  // compare is in use.
  setup.pattern = page_buffer_;
  setup.full_page_size = geometry_.full_page_size;
  setup.max_bad_columns = max_bad_columns_;
  setup.pair_columns = pair_columns();
  const CBadColumnCompare compare(setup);
  // False only in the second pass of a flash that is not TLC and has the one-third bit clear.
  const bool spread = first_pass || one_third || tlc;
  // In a TLC run the first pass has the one-third bit set and reads with 8, the second reads with
  // 16; other flash reads with 0.
  const uint8_t flags = tlc ? (one_third ? kReadFlagsSlcPages : kReadFlagsTlcPages) : 0;
  // The three-page offset rule applies only when the one-third bit is clear. A wrong choice would
  // shift the expected data and make good columns look bad.
  const bool tlc_groups = s.tlc == kTlcPageGroups && !one_third;
  std::vector<BadColumnBlock> blocks;
  std::vector<uint8_t> read;
  for (uint16_t block_number : unit_->test_blocks) {
    engine_->log_.Line("----block:%d----", block_number);
    // The reference stays valid for this round only, since the next emplace_back may move the
    // earlier blocks.
    BadColumnBlock& block = blocks.emplace_back();
    block.block = block_number;
    block.counts.assign(geometry_.full_page_size, 0);
    block.pages = ReadSample(spread, page_list_, lower_pages_, second_pages_, s.pagesPerBlock);
    for (uint16_t page : block.pages) {
      engine_->log_.Line("--page:%d--", page);
      if (!engine_->ReadPage(unit_selector_, flags, block_number, page, geometry_.full_page_size,
                             &read)) {
        return false;
      }
      const uint32_t start = ExpectedDataStart(block_number, bank_, page, channel_, tlc_groups,
                                               static_cast<uint32_t>(page_buffer_.size()));
      std::vector<uint16_t> failing;
      if (!compare.ComparePage(read, start, page, &block, &failing)) {
        return FailWith(SORTING_ERROR_DEFECT_TABLE_READ, 0, "compare of a short page");
      }
      // Tests the list as found, before pairing. A page that passes the limit only once its
      // columns are paired is counted in too_much but gets no line here.
      if (failing.size() > max_bad_columns_) {
        engine_->log_.Line("bad column too much: %d\n", page);
      } else if (engine_->log_.engineer_mode() && !failing.empty()) {
        engine_->log_.Line("CompareData: size: %zu %s", failing.size(),
                           ColumnText(failing).c_str());
      }
    }
  }
  std::vector<uint32_t> counts(geometry_.full_page_size, 0);
  uint32_t too_much = 0;
  uint32_t test_count = 0;
  for (const BadColumnBlock& block : blocks) {
    for (size_t c = 0; c < counts.size() && c < block.counts.size(); ++c) {
      counts[c] += block.counts[c];
    }
    too_much += block.too_much;
    // Half the pages read, rounded down per block: two blocks of 9 pages each give 4 + 4 = 8, not
    // 9.
    test_count += static_cast<uint32_t>(block.pages.size() / 2);
  }
  engine_->log_.Line("BC Count Table:");
  unit_->counts.resize(counts.size(), 0);
  // The first pass replaces the unit's figures and the second adds to them, so a column with 30
  // failed bits in the first and 12 in the second ends at 42. The test count grows in the same
  // way, which keeps counts and tests in proportion.
  if (first_pass) {
    unit_->counts = std::move(counts);
    unit_->too_much = too_much;
    unit_->test_count = test_count;
  } else {
    for (size_t c = 0; c < counts.size(); ++c) unit_->counts[c] += counts[c];
    unit_->too_much += too_much;
    unit_->test_count += test_count;
  }
  return true;
}

// Turns the summed counts of each unit into its list of bad columns. It has to run after the last
// pass, and it applies the column limit left by the last GetEccNumbers call to all units.
void CBadColumnTable::CreateTables() {
  // back() below needs at least one record.
  if (units_.empty()) return;
  const uint32_t test_count = units_.back().test_count;  // every unit has the same count
  for (BadColumnUnit& unit : units_) {
    engine_->log_.Line(" CE%d Die%d plane%d ", unit.bank, unit.die, unit.plane);
    engine_->log_.Line("Toest Count:%u", test_count);
    unit.columns = BuildBadColumnList(unit.counts, test_count, max_bad_columns_, pair_columns());
    engine_->log_.Line("bad column table, size:%zu, BC too much count:%u", unit.columns.size(),
                       unit.too_much);
    engine_->log_.Line("%s", ColumnText(unit.columns).c_str());
  }
}

void CBadColumnTable::MergeFactoryTables() {
  engine_->log_.Line("Merge Factory BadColumn table");
  const std::vector<uint8_t>& factory = engine_->factory_bad_columns_;
  for (BadColumnUnit& unit : units_) {
    // Each bank has 4096 bytes with 1024 per plane, so bank 1, plane 2 starts at 4096 + 2048 =
    // 6144. The channel takes no part: units that differ only in channel merge the same slot.
    const size_t at = unit.bank * kFactoryBankSlot + unit.plane * kFactoryPlaneSlot;
    // A slot that does not lie wholly inside the factory data is skipped and the unit keeps its
    // own columns; with no factory data this holds for every unit.
    if (at + kFactoryPlaneSlot > factory.size()) continue;
    const std::span<const uint8_t> block(factory.data() + at, kFactoryPlaneSlot);
    engine_->log_.Line("Sorting BC table %s", ColumnText(unit.columns).c_str());
    if (MergeFactoryColumns(block, max_bad_columns_, geometry_.full_page_size, &unit.columns)) {
      engine_->log_.Line("merged BC table %s", ColumnText(unit.columns).c_str());
    }
  }
}

// Sends one table per unit and stops at the first failure, by which time the units before it have
// already received theirs.
bool CBadColumnTable::SendBadColumnTables() {
  for (const BadColumnUnit& unit : units_) {
    BadColumnTableBytes table{};
    // The size logged below counts all columns of the unit, while this call leaves out the odd
    // ones if pairs are sent as one.
    if (!BuildBadColumnTable(unit.columns, column_pairs_sent(), &table)) {
      return FailWith(SORTING_ERROR_SET_TABLE, platform::error::kCrc,
                      "bad column list past the table");
    }
    engine_->log_.Line("CH:%d, Bank:%d, die:%d, plane:%d Set BC Table size:%zu", unit.channel,
                       unit.bank, unit.die, unit.plane, unit.columns.size());
    // The channel goes into the low four bits and the bank above them: channel 1, bank 2 gives 1 +
    // 32 = 0x21. This differs from the one-bit-per-unit selectors used for the other commands.
    const int unit_byte = unit.channel + 16 * unit.bank;
    if (!engine_->command_->SetBadColumn(engine_->device_, unit_byte, 0, unit.plane, table.data(),
                                         static_cast<uint32_t>(table.size()))) {
      return FailWith(SORTING_ERROR_SET_TABLE, platform::error::kCrc, "Set BC Table");
    }
  }
  return true;
}

void CBadColumnTable::ChooseGoodPlanes() {
  const SortingSettings& s = engine_->settings_;
  for (int channel = 0; channel < s.channels; ++channel) {
    for (int bank = 0; bank < s.banks; ++bank) {
      // Collects pointers to the planes of one channel and bank; they stay valid because units_
      // does not change here.
      std::vector<const BadColumnUnit*> planes_of;
      for (const BadColumnUnit& unit : units_) {
        if (unit.channel == channel && unit.bank == bank) planes_of.push_back(&unit);
      }
      good_plane_ = ChooseGoodPlane(planes_of);
      engine_->log_.Line("ch:%d, bank:%d, good plane: %d", channel, bank, good_plane_);
    }
  }
}

bool CBadColumnTable::BuildBctPages() {
  const SortingSettings& s = engine_->settings_;
  engine_->log_.Line("Build BCT information");
  // A die count of 0 is taken as 1, so the store gets at least one die and the loop below runs.
  const int dies = std::max<int>(1, s.diesPerCE);
  if (!bct_store_.Reset(s.channels, s.banks, dies)) {
    return FailWith(SORTING_ERROR_INVALID_SETTINGS, 0, "BCT store geometry");
  }
  for (int channel = 0; channel < s.channels; ++channel) {
    for (int bank = 0; bank < s.banks; ++bank) {
      // One list per plane, indexed by plane number. A plane without a record keeps an empty list,
      // and a plane number past the end is ignored. This relies on the plane count still being the
      // one the passes ran with, so it has to happen before SortBadColumns restores the setting.
      BctPlaneLists lists(planes());
      for (const BadColumnUnit& unit : units_) {
        if (unit.channel == channel && unit.bank == bank && unit.plane < lists.size()) {
          lists[unit.plane] = unit.columns;
        }
      }
      // Only die 0 is tested: its columns stand for every die of the chip enable.
      for (int die = 0; die < dies; ++die) {
        if (!bct_store_.Build(channel, bank, die, lists)) {
          return FailWith(SORTING_ERROR_INVALID_SETTINGS, 0, "BCT page past 4096 bytes");
        }
      }
    }
  }
  return true;
}

// Addresses the same channels and banks as the enter command in RunUnits, with the mask built in
// the same way. SortBadColumns calls it last, once the tables are sent and the BCT pages built.
bool CBadColumnTable::LeaveMode() {
  const SortingSettings& s = engine_->settings_;
  uint8_t all_units = 0;
  for (int channel = 0; channel < s.channels; ++channel) all_units |= 1u << channel;
  for (int bank = 0; bank < s.banks; ++bank) all_units |= 1u << (bank + 4);
  if (!engine_->command_->SortingOperationBadColumn(engine_->device_, all_units, kLeaveMode)) {
    return FailWith(SORTING_ERROR_SET_PARAMETER, 0, "leave bad column mode");
  }
  return true;
}

}  // namespace sorting
