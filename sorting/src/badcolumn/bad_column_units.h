#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sorting {

// The bad-column sorting of one plane of one chip enable (die 0) of one channel.
struct BadColumnUnit {
  uint8_t channel = 0;
  uint8_t bank = 0;
  uint8_t die = 0;
  uint8_t plane = 0;
  uint32_t too_much = 0;
  std::vector<uint32_t> counts;  // failed bits per column, summed over blocks and passes
  uint32_t test_count = 0;
  std::vector<uint16_t> test_blocks;
  std::vector<uint16_t> columns;  // the final list, ascending
};

// A bad-column table holds a count and at most this many columns in its 1,024 bytes.
inline constexpr size_t kMaxTableColumns = 511;

// The test blocks of `plane`: the table's blocks split into regions (a power of two, at most
// 1,024 blocks), from each region's start and middle the `planes` blocks that follow, of which
// those lying in the plane. Ascending, each block once, none past the table. False when
// `table_blocks` is below 2 (no region size) or `planes` is 0.
bool ChooseTestBlocks(uint32_t table_blocks, uint32_t planes, uint32_t plane,
                      std::vector<uint16_t>* blocks);

// The pages of a pass's page bitmap. `one_third`: the first third of the block (SLC pages);
// otherwise `lower_pages` in the first pass and every page in the second.
std::vector<uint16_t> PassPageList(bool first_pass, bool one_third, uint32_t pages_per_block,
                                   std::span<const uint16_t> lower_pages);

// The pages read back of each test block. `spread`: the first six, the seven around the middle
// and the last three entries of `page_list` (each once, in list order). Otherwise every entry of
// `lower_pages` and `second_pages` below `pages_per_block`, ascending, each once.
std::vector<uint16_t> ReadSample(bool spread, std::span<const uint16_t> page_list,
                                 std::span<const uint16_t> lower_pages,
                                 std::span<const uint16_t> second_pages, uint32_t pages_per_block);

// The bad columns of one plane from its counters: at most `max_bad_columns` times the column
// with the largest counter (the first of equal ones; the page's last column is never chosen on
// its own) while that counter is nonzero and at least a quarter of `test_count`. Ascending; with
// `pair_columns` each column stands for its pair. Never more than a table holds (whole pairs).
std::vector<uint16_t> BuildBadColumnList(std::span<const uint32_t> counts, uint32_t test_count,
                                         uint32_t max_bad_columns, bool pair_columns);

// The merged list of a plane whose factory block (`block`: big-endian count, then big-endian
// columns) is not empty: the factory columns inside the full page, then, while the factory count
// is below `max_bad_columns`, the smallest sorted columns the factory list lacks up to that many
// in all; ascending, each column once. A factory count past what the block holds is cut to it.
// False (list untouched) when the factory count is 0.
bool MergeFactoryColumns(std::span<const uint8_t> block, uint32_t max_bad_columns,
                         uint32_t full_page_size, std::vector<uint16_t>* columns);

// The plane of a chip enable whose units had the fewest too-much pages, then the shortest list;
// the first of equal ones. `units` are the planes of one channel and bank.
uint8_t ChooseGoodPlane(std::span<const BadColumnUnit* const> units);

}  // namespace sorting
