// The read-retry test: whether the controller shall read with retry, from the good pages of test
// blocks read without and with it.
#include "retry/retry_test.h"

#include <algorithm>
#include <bit>

#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "platform/byte_order.h"

namespace sorting {

namespace {

constexpr int kOptionReadRetry = 2;  // the controller re-reads failing pages at its retry levels

}  // namespace

// Sorts each block into bad, helped or neither, then compares the totals with half the number of
// blocks. With 256 pages a third is 85: a block is bad when both counts are below 85, and helped
// when retry loses no pages and leaves more than 171 good.
RetryDecision DecideRetry(const std::vector<RetryBlockCount>& blocks, uint32_t pages_per_block) {
  RetryDecision decision;
  const uint32_t third = pages_per_block / 3;
  for (const RetryBlockCount& block : blocks) {
    if (block.retry_good < third && block.good < third) {
      ++decision.bad;
    } else if (block.retry_good >= block.good && block.retry_good > pages_per_block - third) {
      ++decision.helped;
    }
  }
  const uint32_t t = static_cast<uint32_t>(blocks.size());
  // With 16 blocks, 8 bad ones already mean too many. With 7 or fewer, retry is switched on only
  // if at least 9 blocks were helped.
  if (decision.bad < t / 2) {
    decision.retry_flag = decision.helped > t / 2;
  } else {
    decision.too_many_bad = true;
  }
  return decision;
}

std::vector<uint16_t> RetryTestBlocks(const BlocksGap& gap, const DieGeometry& dies,
                                      uint32_t table_blocks, uint32_t planes, uint32_t plane) {
  // A step of zero would keep the loop below on the same block for ever.
  if (planes == 0) planes = 1;
  std::vector<uint16_t> candidates;
  // The 0xFFFF limit keeps the narrowing to 16 bits exact.
  for (uint32_t block = plane; block < table_blocks && block <= 0xFFFF; block += planes) {
    if (!gap.InGap(block, dies)) candidates.push_back(static_cast<uint16_t>(block));
  }
  if (candidates.size() <= kRetryTestBlocksPerPlane) return candidates;
  std::vector<uint16_t> chosen;
  for (uint32_t i = 0; i < kRetryTestBlocksPerPlane; ++i) {
    // Scaling the index spreads the choice over the whole list: 40 candidates give positions 0, 2,
    // 5, 7 and so on up to 37. No block is picked twice, because there are more candidates than
    // picks.
    chosen.push_back(candidates[size_t{i} * candidates.size() / kRetryTestBlocksPerPlane]);
  }
  return chosen;
}

// Tests the units one at a time, sending an all-zero pre-test status record ahead of each. The
// first failure ends the whole test.
bool CSortingEngine::RetryTest() {
  log_.Line("[ Sorting retry test ]");
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      SelectUnit(channel, bank);
      SortingStatusRecord zero{};
      if (!SendStatus(SORTING_STATUS_PRETEST, &zero)) return false;
      if (!RetryTestUnit()) return false;
    }
  }
  // The test used the block table; the run goes on with its own block map and all units.
  block_base_ = 0;
  unit_mask_ = all_units_mask_;
  return true;
}

// Tests one unit plane by plane: load the block list, prepare the blocks, read them without and
// with retry, then decide. SelectUnit has to come first, as the operations here go to the units in
// the current mask. With read retry mode 0 nothing is sent and the retry flag stays as it was.
bool CSortingEngine::RetryTestUnit() {
  if (settings_.readRetryMode == 0) return true;
  log_.Detail("--Retry Test--");
  const uint32_t planes = settings_.planes == 0 ? 1u : settings_.planes;
  // TLC blocks are read as the sorting write left them, one page in three when it wrote so.
  const uint8_t flags =
      tlc() ? static_cast<uint8_t>(settings_.modeBits & SORTING_MODE_BIT_ONE_THIRD) : 0;
  // Rounds up so that a partial group of three still counts its page: 256 pages give 258 / 3 = 86.
  const uint32_t pages = flags != 0 ? (settings_.pagesPerBlock + 2u) / 3u : settings_.pagesPerBlock;
  // One bit per page, rounded up to whole bytes: 86 pages take 11 bytes.
  const uint32_t record_bytes = (pages + 7) / 8;
  for (uint32_t plane = 0; plane < planes; ++plane) {
    const std::vector<uint16_t> blocks =
        RetryTestBlocks(gap_, dies(), table_blocks_, planes, plane);
    // A plane without usable blocks leaves the decision of the plane before it in force.
    if (blocks.empty()) continue;
    const int count = static_cast<int>(blocks.size());
    std::vector<uint8_t> list(blocks.size() * 2);
    for (size_t i = 0; i < blocks.size(); ++i) platform::PutBe16(&list[2 * i], blocks[i]);
    if (!command_->SetTable(device_, 0, kTableBlockList, 0, list.data(),
                            static_cast<uint32_t>(list.size()))) {
      log_.Line("sorting set table fail: retry test blocks");
      return Fail(SORTING_ERROR_SET_TABLE);
    }
    // Blocks that are not TLC are erased and written here, so that the compare has fresh data to
    // check. Each step is waited for before the next is sent.
    if (!tlc()) {
      if (!command_->SortingOperation(device_, unit_mask_, 0, 0, kEraseOperation, 0, count, 0,
                                      nullptr, 0)) {
        log_.Line("sorting erase fail: retry test");
        return Fail(SORTING_ERROR_ERASE);
      }
      if (!WaitStepDone(SORTING_STATUS_PRETEST, 0, 0, count, true, SORTING_ERROR_ERASE)) {
        return false;
      }
      if (!command_->SortingOperation(device_, unit_mask_, 0, 0, kWriteOperation, 0, count, 0,
                                      nullptr, 0)) {
        log_.Line("sorting write fail: retry test");
        return Fail(SORTING_ERROR_WRITE);
      }
      if (!WaitStepDone(SORTING_STATUS_PRETEST, 0, 0, count, true, SORTING_ERROR_WRITE)) {
        return false;
      }
    }
    // The counting below indexes the buffer by block and record size, so all records must fit: 16
    // blocks of 11 bytes need 176.
    if (record_bytes * blocks.size() > return_buffer_size_) {
      log_.Line("retry test: %zu blocks of %u record bytes exceed the result buffer of %u",
                blocks.size(), record_bytes, static_cast<unsigned>(return_buffer_size_));
      return Fail(SORTING_ERROR_GET_RESULT);
    }
    std::vector<RetryBlockCount> counts(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) counts[i].block = blocks[i];
    std::vector<uint8_t> result(return_buffer_size_, 0);
    // Pass 0 reads without retry and pass 1 with it. Nothing is written in between, so both counts
    // refer to the same data.
    for (int pass = 0; pass < 2; ++pass) {
      const bool retry = pass == 1;
      if (!command_->SortingOperation(device_, unit_mask_, flags, retry ? kOptionReadRetry : 0,
                                      kReadCompareOperation, kRecordModePage, count, 0, nullptr,
                                      0)) {
        log_.Line("sorting read compare fail: retry test");
        return Fail(SORTING_ERROR_READ_COMPARE);
      }
      if (!WaitStepDone(SORTING_STATUS_PRETEST, 0, 0, count, true, SORTING_ERROR_READ_COMPARE)) {
        return false;
      }
      // Clears the first pass's records, so that none of them can be counted in the second.
      std::fill(result.begin(), result.end(), 0);
      if (!command_->GetResult(device_, kResultPage, result.data(),
                               static_cast<uint32_t>(result.size()))) {
        log_.Line("sorting get result fail: retry test");
        return Fail(SORTING_ERROR_GET_RESULT);
      }
      for (size_t i = 0; i < blocks.size(); ++i) {
        uint32_t failed = 0;
        for (uint32_t b = 0; b < record_bytes; ++b) {
          // A set bit marks a failed page, and record i belongs to blocks[i].
          failed += static_cast<uint32_t>(std::popcount(result[i * record_bytes + b]));
        }
        // The last record byte can have more bits than there are pages left. With 86 pages, 11
        // bytes of 0xFF count 88 failures, and without the limit the unsigned subtraction would
        // wrap to a huge number.
        const uint32_t good = pages - std::min(failed, pages);
        if (retry) {
          counts[i].retry_good = good;
          log_.Line("Block:%d retryGoodpage:%u", blocks[i], good);
        } else {
          counts[i].good = good;
          log_.Line("Block:%d Goodpage:%u", blocks[i], good);
        }
      }
    }
    for (const RetryBlockCount& c : counts) {
      log_.Line("block:%d goodpage:%u retryGoodpage:%u \n", c.block, c.good, c.retry_good);
    }
    // Each plane decides anew: the flag is the last plane's decision, the marker stays once set.
    const RetryDecision decision = DecideRetry(counts, pages);
    if (decision.too_many_bad) {
      log_.Line("TLC Mode Bad block too much!\n");
      log_.Line("_bSetRRFlag = FALSE\n");
      // Too many bad blocks also cancels a flag that an earlier plane had set.
      retry_flag_ = false;
      too_many_bad_blocks_ = true;
    } else {
      retry_flag_ = decision.retry_flag;
      log_.Line(retry_flag_ ? "_bSetRRFlag = TRUE\n" : "_bSetRRFlag = FALSE\n");
    }
  }
  // The block table ends here: the run's own block map is in force again.
  const std::vector<uint8_t> map = settings_.sortingLevel == SORTING_LEVEL_QUICK_SORTING
                                       ? ListedBlockMap(block_list_, gap_, dies())
                                       : GapBlockMap(gap_, dies());
  // Sent once, after the last plane, because each plane's test loads its own block list.
  if (!command_->SetTable(device_, 0, kTableBlockMap, 0, map.data(),
                          static_cast<uint32_t>(map.size()))) {
    log_.Line("sorting set block mapping fail: after the retry test");
    return Fail(SORTING_ERROR_SET_BLOCK_MAPPING);
  }
  return true;
}

}  // namespace sorting
