// The engine's page tables, the page-disturbance pretest and the factory mark.
#include <algorithm>
#include <bit>

#include "engine/block_geometry.h"
#include "engine/data_pattern.h"
#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "pretest/page_tables.h"

namespace sorting {

namespace {

constexpr int kTablePage = 1;
constexpr uint32_t kPretestBlocksPerPlane = 4;
constexpr uint8_t kPretestPatternType = 1;
constexpr uint8_t kPretestPatternByte = 0x55;
constexpr uint8_t kFactoryMarkFill = 0x0F;
constexpr uint32_t kPageTableKindGroupA = 1;
constexpr uint32_t kPageTableKindGroupsAB = 3;

// The plane's pretest blocks: four blocks of the plane spread evenly over the table, the way the
// retry test spreads its own.
std::vector<uint16_t> PretestBlocks(uint32_t table_blocks, uint32_t planes, uint32_t plane) {
  std::vector<uint16_t> blocks;
  if (planes == 0 || table_blocks < 2) return blocks;
  const uint32_t step = table_blocks / kPretestBlocksPerPlane;
  for (uint32_t k = 0; k < kPretestBlocksPerPlane; ++k) {
    uint32_t block = k * step;
    // Moves the block up to the next one that belongs to the plane, taking block mod planes as the
    // plane number. With 1000 blocks, 2 planes and plane 1, the candidates 0, 250, 500 and 750
    // become 1, 251, 501 and 751.
    block += (plane + planes - block % planes) % planes;
    // The move can pass the end of the table, and a table of fewer than four blocks has step 0 and
    // yields the same candidate four times. Candidates never decrease, so comparing with the last
    // one kept finds every repeat.
    if (block < table_blocks && (blocks.empty() || blocks.back() != block)) {
      blocks.push_back(static_cast<uint16_t>(block));
    }
  }
  return blocks;
}

}  // namespace

// Without `every_unit` the table goes to whatever unit_mask_ selects at that moment; with it, each
// channel and bank is addressed in turn and unit_mask_ is neither read nor changed. The first
// failed send ends the loop, so earlier units then already have the new table.
bool CSortingEngine::SendPageTable(const std::vector<uint8_t>& table, bool every_unit) {
  const auto length = static_cast<uint32_t>(table.size());
  if (!every_unit) {
    if (!command_->SetTable(device_, unit_mask_, kTablePage, static_cast<int>(length), table.data(),
                            length)) {
      log_.Line("sorting set page table fail");
      return Fail(SORTING_ERROR_SET_TABLE);
    }
    return true;
  }
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      // Channels take the low four bits and banks the high four: channel 1 with bank 2 gives 0x42.
      const int selector = 1 << channel | 1 << (bank + 4);
      if (!command_->SetTable(device_, selector, kTablePage, static_cast<int>(length), table.data(),
                              length)) {
        log_.Line("sorting set page table fail: ch:%d, bank:%d", channel, bank);
        return Fail(SORTING_ERROR_SET_TABLE);
      }
    }
  }
  return true;
}

bool CSortingEngine::ForceHalfCapacityTable() {
  log_.Detail("Force half capacity");
  const PageGroups groups = PageGroupsOf(settings_.flashType, settings_.pagesPerBlock);
  if (!SendPageTable(PageTableOf(settings_.pagesPerBlock, groups.a), false)) return false;
  // Recorded only after the send succeeded, so a failed send leaves the previous kind in the
  // result.
  result_.pageTableKind = kPageTableKindGroupA;
  return true;
}

bool CSortingEngine::TlcAbCapacityTable() {
  const PageGroups groups = PageGroupsOf(settings_.flashType, settings_.pagesPerBlock);
  if (groups.kind != 3) {
    log_.Line("TLC A/B capacity: flash type %d has no three page groups", settings_.flashType);
    return Fail(SORTING_ERROR_NOT_TLC);
  }
  // The order of the joined list does not matter, since PageTableOf only clears one bit per page.
  // Pages of group C keep their set bits and are left out.
  std::vector<uint16_t> kept = groups.a;
  kept.insert(kept.end(), groups.b.begin(), groups.b.end());
  if (!SendPageTable(PageTableOf(settings_.pagesPerBlock, kept), false)) return false;
  result_.pageTableKind = kPageTableKindGroupsAB;
  return true;
}

bool CSortingEngine::PartialBlockTable() {
  const PageGroups groups = PageGroupsOf(settings_.flashType, settings_.pagesPerBlock);
  std::vector<uint16_t> pages;
  if (!PartialBlockPages(groups, settings_.pagesPerBlock, settings_.partialPages, &pages)) {
    log_.Line("sorting quick parameter fail: partialPages %d of %zu group A pages",
              settings_.partialPages, groups.a.size());
    return Fail(SORTING_ERROR_QUICK_PARAMETER);
  }
  if (!SendPageTable(PageTableOf(settings_.pagesPerBlock, pages), true)) return false;
  // The mode changes only once every unit has its table; a failure above leaves the settings
  // untouched.
  settings_.sortingMode = SORTING_MODE_BLOCK;
  return true;
}

bool CSortingEngine::Level8Table() {
  const uint32_t left_out =
      Level8LeftOutPages(settings_.trimCapacity, settings_.banks, settings_.channels,
                         settings_.physicalBlocks, settings_.pageSize);
  const PageGroups groups = PageGroupsOf(settings_.flashType, settings_.pagesPerBlock);
  std::vector<uint16_t> pages;
  // Fails only when the trim takes more pages than the block has; taking exactly all of them gives
  // an empty list and a table with every bit set.
  if (!Level8Pages(groups, settings_.pagesPerBlock, left_out, &pages)) {
    log_.Line("trimCapacity %d MB takes %u pages a block, the block has %d", settings_.trimCapacity,
              left_out, settings_.pagesPerBlock);
    return Fail(SORTING_ERROR_SET_TABLE);
  }
  if (!SendPageTable(PageTableOf(settings_.pagesPerBlock, pages), true)) return false;
  settings_.sortingMode = SORTING_MODE_PAGE;
  return true;
}

// The senders called here address the device through unit_mask_, so the loop narrows it to one
// unit at a time. The caller's mask has to be put back on both ways out, or later commands would
// reach only the last unit tried.
bool CSortingEngine::SendUnitPageTables() {
  const uint8_t level = settings_.sortingLevel;
  const uint8_t kept_mask = unit_mask_;
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      unit_mask_ = static_cast<uint8_t>(1u << channel | 1u << (bank + 4));
      bool sent = false;
      // Block mode is tested first and so outranks the level: its units get the all-pages table
      // even at a level that has a table of its own.
      if (settings_.sortingMode == SORTING_MODE_BLOCK) {
        sent = SendPageTable(ZeroPageTable(settings_.pagesPerBlock), false);
      } else if (level == SORTING_LEVEL_FORCE_HALF_CAPACITY) {
        sent = ForceHalfCapacityTable();
      } else if (level == SORTING_LEVEL_TLC_AB_CAPACITY) {
        sent = TlcAbCapacityTable();
      } else if (level == SORTING_LEVEL_8) {
        // The level-8 table goes to every unit at once; once is enough.
        sent = (channel != 0 || bank != 0) || Level8Table();
      } else {
        sent = SendPageTable(ZeroPageTable(settings_.pagesPerBlock), false);
      }
      if (!sent) {
        unit_mask_ = kept_mask;
        return false;
      }
    }
  }
  unit_mask_ = kept_mask;
  return true;
}

// Erases, writes and compares one block on the units in unit_mask_, then fetches the page bitmap
// into `result`. The page table sent beforehand decides which pages take part, so the caller must
// send it before each test.
bool CSortingEngine::SingleBlockTest(uint16_t block, std::vector<uint8_t>* result) {
  struct Step {
    int operation;
    int record_mode;
    uint32_t error;
  };
  const Step steps[] = {{kEraseOperation, 0, SORTING_ERROR_ERASE},
                        {kWriteOperation, 0, SORTING_ERROR_WRITE},
                        {kReadCompareOperation, kRecordModePage, SORTING_ERROR_READ_COMPARE}};
  for (const Step& step : steps) {
    // Each step first waits for whatever was started before it, and a failed wait is reported with
    // the error of the step about to start. The wait after the loop does the same for the compare,
    // whose result must be complete before it is fetched.
    if (!WaitStepDone(SORTING_STATUS_PRETEST, 0, block, 1, true, step.error)) return false;
    if (!command_->SortingOperation(device_, unit_mask_, settings_.modeBits, 0, step.operation,
                                    step.record_mode, 1, block, nullptr, 0)) {
      log_.Line("sorting pretest operation %d fail: block %d", step.operation, block);
      return Fail(step.error);
    }
  }
  if (!WaitStepDone(SORTING_STATUS_PRETEST, 0, block, 1, true, SORTING_ERROR_READ_COMPARE)) {
    return false;
  }
  // Resized and cleared for each test, so no bits of the previous block remain.
  result->assign(return_buffer_size_, 0);
  if (!command_->GetResult(device_, kResultPage, result->data(),
                           static_cast<uint32_t>(result->size()))) {
    log_.Line("sorting get result fail: pretest block %d", block);
    return Fail(SORTING_ERROR_GET_RESULT);
  }
  return true;
}

// Tests each chosen block twice, once with every page written and once with group A alone, and
// compares the good pages of both runs. If more than one block shows disturbance, group A's table
// stays in force for the run; otherwise all pages are used.
bool CSortingEngine::DisturbancePretest() {
  log_.Line("Sorting Pretest for pages Disturanbance");
  // Type 0 has no page pairing to compare, so it passes before any pattern or table is sent.
  if (settings_.flashType == 0) return true;
  std::vector<uint8_t> pattern(return_buffer_size_, 0);
  const uint8_t parameter[2] = {kPretestPatternByte, 0};
  random_.Seed(0);
  FillPattern(kPretestPatternType, pattern.data(), static_cast<uint32_t>(pattern.size()), parameter,
              random_);
  log_.Detail("_sortingData.patternType:%d", kPretestPatternType);
  for (int channel = 0; channel < settings_.channels; ++channel) {
    if (!command_->SetPattern(device_, channel, pattern.data(),
                              static_cast<uint32_t>(pattern.size()))) {
      log_.Line("sorting set pattern fail: channel %d", channel);
      return Fail(SORTING_ERROR_SET_PATTERN);
    }
  }
  const uint32_t pages = settings_.pagesPerBlock;
  const PageGroups groups = PageGroupsOf(settings_.flashType, pages);
  const std::vector<uint8_t> zero = ZeroPageTable(pages);
  const std::vector<uint8_t> group_a = PageTableOf(pages, groups.a);
  // PretestBlocks returns nothing for zero planes, so an unset count is treated as one plane.
  const uint32_t planes = settings_.planes == 0 ? 1 : settings_.planes;
  // Takes the lowest selected channel and bank, for the log lines only. The extra bit 0x10 bounds
  // the count at 4 when the nibble is empty; a mask of 0x42 gives channel 1 and bank 2.
  const int channel = std::countr_zero(static_cast<unsigned>((unit_mask_ & 0x0F) | 0x10));
  const int bank = std::countr_zero(static_cast<unsigned>((unit_mask_ >> 4) | 0x10));
  const std::vector<uint8_t> gap_map = GapBlockMap(gap_, dies());
  uint32_t disturbed = 0;
  std::vector<uint8_t> result;
  for (uint32_t plane = 0; plane < planes; ++plane) {
    for (uint16_t block : PretestBlocks(table_blocks_, planes, plane)) {
      // Blocks with a set bit in the gap map are not tested; a block past the end of the map
      // counts as unmarked.
      if (block / 8u < gap_map.size() && (gap_map[block / 8] >> (block % 8) & 1) != 0) continue;
      log_.Detail("Test block:%d ", block);
      if (!SendPageTable(zero, false) || !SingleBlockTest(block, &result)) return false;
      DisturbanceCounts counts;
      // Must come before the count: with group B marked bad, its pages no longer add to AG. Where
      // A and B make up the whole block, 128 group-A pages with 3 bad give an AG of 125.
      counts.gb = MarkPagesBad(result, groups.b);
      counts.ag = GoodPages(result, pages);
      if (!SendPageTable(group_a, false) || !SingleBlockTest(block, &result)) return false;
      counts.ga = GoodPages(result, pages);
      log_.Detail("GA%d, AG:%d,GB:%d", counts.ga, counts.ag, counts.gb);
      if (!ShowsDisturbance(counts)) continue;
      ++disturbed;
      if (log_.engineer_mode()) {
        log_.Line("Good page For groupA > Good page groupA For all page");
        log_.Line("Port %d, ch:%d, bank:%d, Group Page Disturbance, Block:%d\n",
                  settings_.portIndex, channel, bank, block);
        log_.Line("GA:%d, AG:%d\n", counts.ga, counts.ag);
      }
    }
  }
  // A single disturbed block is not enough to give up the other pages.
  if (disturbed > 1) {
    log_.Detail("pages Disturanbance = TRUE");
    if (!SendPageTable(group_a, false)) return false;
    result_.pageTableKind = kPageTableKindGroupA;
    return true;
  }
  // The last block tested left group A's table on the device, so the all-pages table has to be
  // sent again.
  return SendPageTable(zero, false);
}

bool CSortingEngine::FactoryMark(int channel, int bank, uint16_t block_base,
                                 const uint8_t* idbt_bitmap, size_t bitmap_bytes) {
  // Refused before the unit is selected, so a missing bitmap leads to no erase.
  if (idbt_bitmap == nullptr) {
    log_.Line("factory mark: ch:%d, bank:%d has no table", channel, bank);
    return Fail(SORTING_ERROR_WRITE);
  }
  SelectUnit(channel, bank);
  // Set ahead of the erase and the status report; it is also the first block of the range marked
  // below.
  block_base_ = block_base;
  if (!SortingErase(true)) return false;
  std::vector<uint8_t> pattern(return_buffer_size_, kFactoryMarkFill);
  // This `channel` hides the parameter; the unit was already chosen by SelectUnit, while the
  // pattern goes to each channel.
  for (int channel = 0; channel < settings_.channels; ++channel) {
    if (!command_->SetPattern(device_, channel, pattern.data(),
                              static_cast<uint32_t>(pattern.size()))) {
      log_.Line("sorting set pattern fail: channel %d", channel);
      return Fail(SORTING_ERROR_SET_PATTERN);
    }
  }
  const uint32_t pages = settings_.pagesPerBlock;
  if (!SendPageTable(PageTableOf(pages, FactoryMarkPages(pages)), false)) return false;
  if (!SendStatusWords(SORTING_STATUS_FACTORY_MARK, block_base_, table_blocks_)) return false;
  // At level 5 the run's blocks are its list (most quick modes list no range from blockBase).
  std::vector<uint32_t> blocks;
  if (settings_.sortingLevel == SORTING_LEVEL_QUICK_SORTING) {
    blocks.assign(block_list_.begin(), block_list_.end());
  } else {
    // table_blocks_ is the end of the range and not a count from the base: base 10 with 1000 table
    // blocks covers 10 to 999.
    for (uint32_t block = block_base_; block < table_blocks_; ++block) blocks.push_back(block);
  }
  const std::vector<uint8_t> gap_map = GapBlockMap(gap_, dies());
  for (uint32_t block : blocks) {
    // The two bitmaps are read in opposite senses: a block is marked only if its bit is set in
    // idbt_bitmap and not set in the gap map. Block 13 is bit 5 of byte 1 in both, and a block
    // past the end of idbt_bitmap is skipped.
    if (block / 8 >= bitmap_bytes || (idbt_bitmap[block / 8] >> (block % 8) & 1) == 0) continue;
    if (block / 8 < gap_map.size() && (gap_map[block / 8] >> (block % 8) & 1) != 0) continue;
    if (!command_->SortingOperation(device_, unit_mask_, settings_.modeBits, 0, kWriteOperation, 0,
                                    1, static_cast<int>(block), nullptr, 0)) {
      log_.Line("sorting factory mark write fail: block %u", block);
      return Fail(SORTING_ERROR_WRITE);
    }
    // Each write is waited for before the next block is started, so a failure ends the loop at the
    // block that caused it.
    if (!WaitStepDone(SORTING_STATUS_FACTORY_MARK, 0, block, table_blocks_, true,
                      SORTING_ERROR_WRITE)) {
      return false;
    }
  }
  // The four-page table and the mark's fill must not stay in force for later writes, so the
  // all-pages table is sent and SetPattern called once the last block is done.
  return SendPageTable(ZeroPageTable(pages), false) && SetPattern();
}

}  // namespace sorting
