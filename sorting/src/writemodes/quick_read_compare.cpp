// The quick read compare's blocks: the run's block list instead of the whole unit.
#include <algorithm>
#include <vector>

#include "engine/sorting_engine.h"
#include "readcompare/read_compare.h"
#include "writemodes/block_list_chunks.h"

namespace sorting {

namespace {

constexpr uint8_t kQuickModeHostList = 12;

}  // namespace

// Sends this unit's block list to the host through the status callback; a false result makes
// CompareQuickBlocks stop before it compares anything.
bool CSortingEngine::SendQuickList(int channel, int bank) {
  // The host reads `tableBlocks` numbers; the slots past the list hold 0xFFFF.
  std::vector<uint16_t> slots(std::max<size_t>(table_blocks_, block_list_.size()), 0xFFFF);
  // The vector is sized to the longer of `table_blocks_` and the list, so the copy fits even when
  // the list is the longer one.
  std::copy(block_list_.begin(), block_list_.end(), slots.begin());
  SortingStatusRecord record{};
  // Channel 1, bank 2 and a list of 5 blocks give 0x00050201. The length counts the real list
  // entries, not the padded slots.
  record.word0 = static_cast<uint32_t>(channel & 0xFF) | static_cast<uint32_t>(bank & 0xFF) << 8 |
                 static_cast<uint32_t>(block_list_.size() & 0xFFFF) << 16;
  // The record borrows the local vector, so the pointer is good only until this method returns.
  record.pointer = slots.data();
  return SendStatus(SORTING_STATUS_QUICK_LIST, &record);
}

uint32_t CompareQuickBlocks(ReadCompareSession& session) {
  const ReadCompareRequest& request = session.request();
  if (request.settings == nullptr || request.block_list == nullptr) {
    return SORTING_ERROR_QUICK_PARAMETER;
  }
  const SortingSettings& settings = *request.settings;
  CSortingEngine& engine = session.engine();
  if (settings.quickSortingMode == kQuickModeHostList &&
      !engine.SendQuickList(request.channel, request.bank)) {
    return engine.last_error();
  }
  const uint32_t step = session.split_page() ? 1 : session.support_length();
  for (const CompareRun& run : QuickCompareRuns(settings.quickSortingMode, settings.quickNumber,
                                                *request.block_list, step)) {
    // The first failing run ends the compare, and the runs after it are not read.
    const uint32_t error = session.CompareBlocks(run.start, run.count);
    if (error != SORTING_ERROR_NONE) return error;
  }
  return SORTING_ERROR_NONE;
}

}  // namespace sorting
