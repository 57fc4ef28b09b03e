/*
 * Checks pages read back from the flash against the pattern that was written and gathers, per
 * block, the failed bits of each column and the sets of columns that fail together. ComparePage
 * walks the page and the pattern side by side from the offset ExpectedDataStart gives, then hands
 * its failing columns to GroupPageColumns. Results build up in the caller's BadColumnBlock, so one
 * object has to be kept for all pages of a block. The grouping relies on column lists being
 * ascending and free of duplicates, which SortUnique and ApplyColumnPairs establish.
 */
#include "badcolumn/bad_column_compare.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace sorting {

namespace {

constexpr uint32_t kChannelPatternStride = 0x4000;
constexpr size_t kGroupSlack = 10;

void SortUnique(std::vector<uint16_t>* columns) {
  std::sort(columns->begin(), columns->end());
  columns->erase(std::unique(columns->begin(), columns->end()), columns->end());
}

}  // namespace

void ApplyColumnPairs(std::vector<uint16_t>* columns) {
  // Clearing bit 0 maps both columns of a pair to the even one: {5, 6, 7} becomes {4, 6, 6},
  // SortUnique leaves {4, 6}, and adding the partners gives {4, 5, 6, 7}.
  for (uint16_t& column : *columns) column = static_cast<uint16_t>(column & ~1u);
  SortUnique(columns);
  // The size is fixed before the loop because push_back grows the vector; testing the live size
  // would never end the loop.
  const size_t evens = columns->size();
  for (size_t i = 0; i < evens; ++i) columns->push_back(static_cast<uint16_t>((*columns)[i] + 1));
  std::sort(columns->begin(), columns->end());
}

void GroupPageColumns(std::vector<uint16_t> columns, uint16_t page, bool pair_columns,
                      uint32_t max_bad_columns, BadColumnBlock* block) {
  if (pair_columns) {
    ApplyColumnPairs(&columns);
  } else {
    SortUnique(&columns);
  }
  // Pairing can double a list, so a page that ComparePage let through can still exceed the limit
  // here: with a limit of 10, six unrelated columns become twelve. Its bits are in the block's
  // counts by then.
  if (columns.size() > max_bad_columns) {
    ++block->too_much;
    return;
  }
  bool joined = false;
  const size_t existing = block->groups.size();
  for (size_t g = 0; g < existing; ++g) {
    BadColumnGroup& group = block->groups[g];
    const size_t larger = std::max(group.columns.size(), columns.size());
    const size_t smaller = std::min(group.columns.size(), columns.size());
    if (larger - smaller > kGroupSlack) continue;
    std::vector<uint16_t> fresh;
    // set_difference and merge need both lists ascending. Since fresh holds only columns the group
    // lacks, the merged list stays ascending without duplicates, and later pages are measured
    // against the grown group.
    std::set_difference(columns.begin(), columns.end(), group.columns.begin(), group.columns.end(),
                        std::back_inserter(fresh));
    if (fresh.size() > kGroupSlack) continue;
    std::vector<uint16_t> merged;
    std::merge(group.columns.begin(), group.columns.end(), fresh.begin(), fresh.end(),
               std::back_inserter(merged));
    group.columns = std::move(merged);
    group.pages.push_back(page);
    ++group.page_count;
    joined = true;
  }
  if (!joined) block->groups.push_back(BadColumnGroup{std::move(columns), {page}, 1});
}

uint32_t ExpectedDataStart(uint32_t block, uint32_t bank, uint32_t page, uint32_t channel,
                           bool tlc_page_groups, uint32_t pattern_length) {
  if (pattern_length == 0) return 0;
  uint64_t offset = 0;
  if (tlc_page_groups) {
    const uint64_t word_line = page / 3;
    offset = 4 * (uint64_t{block} + bank + word_line) + 4 * uint64_t{page % 3} + 4;
  } else {
    offset = 4 * (uint64_t{block} + bank + page);
  }
  return static_cast<uint32_t>(
      (offset % pattern_length + uint64_t{channel} * kChannelPatternStride) % pattern_length);
}

bool CBadColumnCompare::ComparePage(std::span<const uint8_t> read, uint32_t start, uint16_t page,
                                    BadColumnBlock* block, std::vector<uint16_t>* failing) const {
  const std::span<const uint8_t> pattern = setup_.pattern;
  // A start outside the pattern is refused because the wrap in the loop tests only for equality
  // with the pattern size.
  if (pattern.empty() || read.size() < setup_.full_page_size || start >= pattern.size()) {
    return false;
  }
  if (block->counts.size() < setup_.full_page_size) block->counts.resize(setup_.full_page_size, 0);
  std::vector<uint16_t> columns;
  std::vector<uint8_t> bits;
  size_t expected = start;
  for (uint32_t column = 0; column < setup_.full_page_size; ++column) {
    const int differing = std::popcount(static_cast<unsigned>(read[column] ^ pattern[expected]));
    if (differing != 0) {
      columns.push_back(static_cast<uint16_t>(column));
      bits.push_back(static_cast<uint8_t>(differing));
    }
    if (++expected == pattern.size()) expected = 0;
  }
  // Copied before the limit check, so the caller also sees the columns of a too-much page, and
  // before the list is moved into the grouping.
  if (failing != nullptr) *failing = columns;
  if (columns.size() > setup_.max_bad_columns) {
    ++block->too_much;
    return true;
  }
  for (size_t i = 0; i < columns.size(); ++i) block->counts[columns[i]] += bits[i];
  if (!columns.empty()) {
    GroupPageColumns(std::move(columns), page, setup_.pair_columns, setup_.max_bad_columns, block);
  }
  return true;
}

}  // namespace sorting
