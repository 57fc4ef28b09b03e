// The sorting write: all blocks at once, the run's block list in tables, or page by page.
#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "platform/byte_order.h"
#include "pretest/page_tables.h"
#include "writemodes/block_list_chunks.h"

namespace sorting {

namespace {

constexpr int kTablePageIndex = 4;
constexpr uint32_t kPageTableKindGroupA = 1;

}  // namespace

// The zero WRITE status goes out before any command, so a refusal there leaves the drive untouched
// by this step. The level then picks the mode; a level without its own case uses the block list
// only on a TLC drive with the speed bit set, and otherwise writes all blocks at once.
bool CSortingEngine::SortingWrite() {
  log_.EmptyLine();
  log_.Line("[ sorting write ]");
  SortingStatusRecord zero{};
  if (!SendStatus(SORTING_STATUS_WRITE, &zero)) return false;
  const bool speed = (settings_.modeBits & SORTING_MODE_BIT_SPEED) != 0;
  switch (settings_.sortingLevel) {
    case SORTING_LEVEL_NORMAL2:
      return RandomBlockMode();
    case SORTING_LEVEL_NORMAL3:
      return NormalPageModeEx();
    case SORTING_LEVEL_QUICK_SORTING:
      return NormalMode();
    case SORTING_LEVEL_9:
      return RandomBlockPageMode();
    default:
      return tlc() && speed ? RandomBlockMode() : NormalMode();
  }
}

bool CSortingEngine::NormalMode() {
  log_.Line("sorting write: Normal Mode");
  if (!command_->SortingOperation(device_, unit_mask_, settings_.modeBits, 0, kWriteOperation, 0,
                                  static_cast<int>(table_blocks_), block_base_, nullptr, 0)) {
    log_.Line("sorting write fail");
    return Fail(SORTING_ERROR_WRITE);
  }
  return WaitStepDone(SORTING_STATUS_WRITE, 0, block_base_, table_blocks_, true,
                      SORTING_ERROR_WRITE);
}

// Writes the block list chunk by chunk: each chunk's table is sent first, then one write operation
// that runs over its entries, then a wait. The next SetTable follows only after that wait, so a
// table is not replaced while its write is still running.
bool CSortingEngine::WriteBlockListChunks(int progress_word, uint32_t progress_total,
                                          bool short_poll) {
  const bool speed = (settings_.modeBits & SORTING_MODE_BIT_SPEED) != 0;
  // Either gap flag turns doubling off; both must be clear for the chunks to be built as doubled.
  const bool doubled = !(gap_.gap || gap_.real_gap);
  const std::vector<BlockListChunk> chunks =
      BlockListChunks(block_list_, block_base_, speed, doubled);
  for (const BlockListChunk& chunk : chunks) {
    const std::vector<uint8_t> table = BlockListTable(chunk.blocks);
    const auto entries = static_cast<uint32_t>(chunk.blocks.size());
    if (!command_->SetTable(device_, BlockListSelector(unit_mask_, entries), kTableBlockList,
                            static_cast<int>(entries), table.data(),
                            static_cast<uint32_t>(table.size()))) {
      log_.Line("sorting set block list fail: from list position %u", chunk.first_index);
      return Fail(SORTING_ERROR_SET_TABLE);
    }
    // The start block is 0 and the count is the number of entries, because the blocks come from
    // the table just sent and not from a range at `block_base_`.
    if (!command_->SortingOperation(device_, unit_mask_, settings_.modeBits, 0, kWriteOperation, 0,
                                    static_cast<int>(entries), 0, nullptr, 0)) {
      log_.Line("sorting write fail: from list position %u", chunk.first_index);
      return Fail(SORTING_ERROR_WRITE);
    }
    // The page-by-page caller reports its own progress word and total and polls at the short
    // interval. The other caller passes 0, 0, which go unused, and its progress is the chunk's
    // place in the list against `table_blocks_`.
    const bool waited =
        short_poll ? SendStatusWords(SORTING_STATUS_WRITE, static_cast<uint32_t>(progress_word),
                                     progress_total) &&
                         WaitStepDone(SORTING_STATUS_WRITE, 0, 0, progress_total, false,
                                      SORTING_ERROR_WRITE, kShortPollIntervalMs)
                   : WaitStepDone(SORTING_STATUS_WRITE, 0, chunk.first_index, table_blocks_, true,
                                  SORTING_ERROR_WRITE);
    if (!waited) return false;
  }
  return true;
}

bool CSortingEngine::RandomBlockMode() {
  log_.Line("sorting write: Random Block Mode");
  if (!WriteBlockListChunks(0, 0, false)) return false;
  return SetBlockMappingTable();
}

// Gives every channel and bank the page that the next write operation will program, as two
// big-endian bytes. It must succeed before that operation is started.
bool CSortingEngine::SendPageIndex(uint16_t page) {
  uint8_t index[2];
  platform::PutBe16(index, page);
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      // One bit for the channel from bit 0 and one for the bank from bit 4: channel 1, bank 2
      // gives 0x42. A fifth channel would run into the bank bits.
      const int selector = 1 << channel | 1 << (bank + 4);
      if (!command_->SetTable(device_, selector, kTablePageIndex, 2, index, sizeof index)) {
        log_.Line("sorting set page index fail: page %d", page);
        return Fail(SORTING_ERROR_SET_TABLE);
      }
    }
  }
  SelectAllUnits();
  return true;
}

// The pages that the page-by-page modes write, in order: group `a` when the run's page table is of
// that kind, otherwise 0 up to `pagesPerBlock` - 1.
std::vector<uint16_t> CSortingEngine::PageModePages() const {
  if (result_.pageTableKind == kPageTableKindGroupA) {
    return PageGroupsOf(settings_.flashType, settings_.pagesPerBlock).a;
  }
  std::vector<uint16_t> pages;
  for (uint32_t page = 0; page < settings_.pagesPerBlock; ++page) {
    pages.push_back(static_cast<uint16_t>(page));
  }
  return pages;
}

bool CSortingEngine::NormalPageMode() {
  log_.Line("sorting write: Normal Page Mode");
  const std::vector<uint16_t> pages = PageModePages();
  for (size_t position = 0; position < pages.size(); ++position) {
    if (!SendPageIndex(pages[position])) return false;
    if (!command_->SortingOperation(device_, unit_mask_, settings_.modeBits, 0, kWriteOperation, 0,
                                    static_cast<int>(table_blocks_), block_base_, nullptr, 0)) {
      log_.Line("sorting write fail: page %d", pages[position]);
      return Fail(SORTING_ERROR_WRITE);
    }
    // Progress is the position in the list, not the page number; the two differ when the list is a
    // page group with gaps.
    if (!SendStatusWords(SORTING_STATUS_WRITE, static_cast<uint32_t>(position),
                         settings_.pagesPerBlock) ||
        !WaitStepDone(SORTING_STATUS_WRITE, 0, 0, settings_.pagesPerBlock, false,
                      SORTING_ERROR_WRITE, kShortPollIntervalMs)) {
      return false;
    }
  }
  // Sent only after the last page has been written; a failure in the loop returns before it.
  if (!SendPageTable(ZeroPageTable(settings_.pagesPerBlock), true)) return false;
  SelectAllUnits();
  return true;
}

// Writes page 0 of all blocks first and builds the page mapping from that result, then erases and
// hands over to NormalPageMode. The erase has to come between the two, since page 0 is already
// programmed and flash cannot be programmed again without it.
bool CSortingEngine::NormalPageModeEx() {
  log_.Line("sorting write: Normal Page Mode EX");
  if (!SendPageIndex(0)) return false;
  if (!command_->SortingOperation(device_, unit_mask_, settings_.modeBits, 0, kWriteOperation, 0,
                                  static_cast<int>(table_blocks_), block_base_, nullptr, 0)) {
    log_.Line("sorting write fail: page 0");
    return Fail(SORTING_ERROR_WRITE);
  }
  if (!WaitStepDone(SORTING_STATUS_WRITE, 0, block_base_, table_blocks_, true,
                    SORTING_ERROR_WRITE)) {
    return false;
  }
  if (!SetPageMappingTable()) return false;
  SelectAllUnits();
  if (!SortingErase(true)) return false;
  return NormalPageMode();
}

// Pages are the outer loop and list chunks the inner one, so one page is written across the whole
// block list before the next page index is sent. The block mapping table is set once, after all
// pages.
bool CSortingEngine::RandomBlockPageMode() {
  log_.Line("sorting write: Random Block Page Mode");
  const std::vector<uint16_t> pages = PageModePages();
  for (size_t position = 0; position < pages.size(); ++position) {
    if (!SendPageIndex(pages[position])) return false;
    if (!WriteBlockListChunks(static_cast<int>(position), settings_.pagesPerBlock, true)) {
      return false;
    }
  }
  if (!SetBlockMappingTable()) return false;
  if (!SendPageTable(ZeroPageTable(settings_.pagesPerBlock), true)) return false;
  SelectAllUnits();
  return true;
}

}  // namespace sorting
