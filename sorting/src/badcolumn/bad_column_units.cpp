/*
 * Works out what the bad-column sorting tests and what it concludes: the blocks and pages to use,
 * the columns that count as bad, and the best plane. The functions share no state and work only on
 * their arguments. Where choices can overlap, a std::set both orders them and drops repeats.
 * BuildBadColumnList turns failure counters into a list, and MergeFactoryColumns can then combine
 * such a list with the factory's.
 */
#include "badcolumn/bad_column_units.h"

#include <algorithm>
#include <bit>
#include <set>

#include "badcolumn/bad_column_compare.h"
#include "platform/byte_order.h"

namespace sorting {

namespace {

constexpr uint32_t kLargestRegion = 1024;
constexpr uint32_t kRegionBitLimit = 10;
constexpr uint32_t kHighestBit = 15;

// The index is signed so that callers may step below zero on short lists; whatever falls outside
// is dropped here, before the cast.
void AddIndex(std::set<size_t>* indices, long index, size_t size) {
  if (index >= 0 && static_cast<size_t>(index) < size) indices->insert(static_cast<size_t>(index));
}

}  // namespace

bool ChooseTestBlocks(uint32_t table_blocks, uint32_t planes, uint32_t plane,
                      std::vector<uint16_t>* blocks) {
  blocks->clear();
  if (table_blocks < 2 || planes == 0) return false;
  uint32_t h = 0;
  for (uint32_t bit = kHighestBit; bit >= 1; --bit) {
    if ((table_blocks >> bit & 1) != 0) {
      h = bit;
      break;
    }
  }
  // With 1,000 blocks the highest set bit is 9, so a region is 256 blocks and three of them fit.
  // Plane 1 of 2 then gets blocks 1, 129, 257, 385, 513 and 641; no region starts in the tail from
  // 768 on.
  const uint32_t region = h < kRegionBitLimit ? 1u << (h - 1) : kLargestRegion;
  std::set<uint32_t> chosen;
  for (uint32_t r = 0; r < table_blocks / region; ++r) {
    const uint32_t start = r * region;
    for (uint32_t half = 0; half < 2; ++half) {
      for (uint32_t k = 0; k < planes; ++k) {
        const uint32_t candidate = start + half * (region / 2) + k;
        // Small tables need the set: with a region of one block both halves start at the same
        // block.
        if (candidate < table_blocks && candidate % planes == plane) chosen.insert(candidate);
      }
    }
  }
  for (uint32_t block : chosen) blocks->push_back(static_cast<uint16_t>(block));
  return true;
}

std::vector<uint16_t> PassPageList(bool first_pass, bool one_third, uint32_t pages_per_block,
                                   std::span<const uint16_t> lower_pages) {
  std::vector<uint16_t> pages;
  if (first_pass && !one_third) {
    for (uint16_t page : lower_pages) {
      if (page < pages_per_block) pages.push_back(page);
    }
    return pages;
  }
  // The third is rounded up, so 256 pages give 86. The second pass takes every page whatever
  // `one_third` says.
  const uint32_t count = first_pass ? (pages_per_block + 2) / 3 : pages_per_block;
  for (uint32_t page = 0; page < count; ++page) pages.push_back(static_cast<uint16_t>(page));
  return pages;
}

std::vector<uint16_t> ReadSample(bool spread, std::span<const uint16_t> page_list,
                                 std::span<const uint16_t> lower_pages,
                                 std::span<const uint16_t> second_pages, uint32_t pages_per_block) {
  std::vector<uint16_t> sample;
  if (spread) {
    const size_t n = page_list.size();
    const long half = static_cast<long>(n / 2);
    std::set<size_t> indices;
    for (long i = 0; i < 6; ++i) AddIndex(&indices, i, n);
    // With 20 entries the picks are 0 to 5, 7 to 13 and 17 to 19. With 8 the three groups overlap
    // and the set keeps each entry once.
    for (long i = half - 3; i <= half + 3; ++i) AddIndex(&indices, i, n);
    for (long i = static_cast<long>(n) - 3; i < static_cast<long>(n); ++i) {
      AddIndex(&indices, i, n);
    }
    for (size_t index : indices) sample.push_back(page_list[index]);
    return sample;
  }
  std::set<uint16_t> pages;
  for (std::span<const uint16_t> list : {lower_pages, second_pages}) {
    for (uint16_t page : list) {
      if (page < pages_per_block) pages.insert(page);
    }
  }
  sample.assign(pages.begin(), pages.end());
  return sample;
}

std::vector<uint16_t> BuildBadColumnList(std::span<const uint32_t> counts, uint32_t test_count,
                                         uint32_t max_bad_columns, bool pair_columns) {
  std::vector<uint16_t> columns;
  if (counts.size() < 2) return columns;
  std::vector<uint32_t> left(counts.begin(), counts.end() - 1);  // never the last column alone
  const uint32_t threshold = test_count >> 2;
  const uint32_t rounds = std::min<uint32_t>(max_bad_columns, kMaxTableColumns);
  for (uint32_t round = 0; round < rounds; ++round) {
    const auto largest = std::max_element(left.begin(), left.end());
    // Below four tests the threshold is 0, so the zero check is what keeps columns without
    // failures off the list. Clearing a picked counter lets the next round find the next largest.
    if (*largest == 0 || *largest < threshold) break;
    columns.push_back(static_cast<uint16_t>(largest - left.begin()));
    *largest = 0;
  }
  std::sort(columns.begin(), columns.end());
  if (pair_columns) {
    ApplyColumnPairs(&columns);
    // An odd length would split the last pair, hence 510 entries and not 511.
    if (columns.size() > kMaxTableColumns) columns.resize(kMaxTableColumns - 1);
  }
  return columns;
}

bool MergeFactoryColumns(std::span<const uint8_t> block, uint32_t max_bad_columns,
                         uint32_t full_page_size, std::vector<uint16_t>* columns) {
  if (block.size() < 2) return false;
  // Bounds the count read from the block by the room behind its two count bytes: a 20-byte block
  // holds at most 9 columns.
  const size_t held = std::min((block.size() - 2) / 2, kMaxTableColumns);
  const size_t factory_count = std::min<size_t>(platform::GetBe16(block.data()), held);
  if (factory_count == 0) return false;
  std::vector<uint16_t> factory;
  for (size_t i = 0; i < factory_count; ++i) {
    const uint16_t column = platform::GetBe16(block.data() + 2 + 2 * i);
    if (column < full_page_size) factory.push_back(column);  // no column lies past the page
  }
  std::vector<uint16_t> merged = factory;
  if (factory.size() < max_bad_columns) {
    std::vector<uint16_t> sorted = *columns;
    std::sort(sorted.begin(), sorted.end());
    const std::set<uint16_t> known(factory.begin(), factory.end());
    // Factory columns are kept even past the limit, and sorted ones only fill what remains: a
    // limit of 10 with 7 factory columns leaves room for 3. The check above and the 511 cap on the
    // factory list keep this subtraction from wrapping.
    size_t room = std::min<size_t>(max_bad_columns, kMaxTableColumns) - factory.size();
    for (uint16_t column : sorted) {
      if (room == 0) break;
      if (known.count(column) != 0) continue;
      merged.push_back(column);
      --room;
    }
  }
  // A column the host lists twice is still one column.
  std::sort(merged.begin(), merged.end());
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  *columns = std::move(merged);
  return true;
}

uint8_t ChooseGoodPlane(std::span<const BadColumnUnit* const> units) {
  const BadColumnUnit* best = nullptr;
  for (const BadColumnUnit* unit : units) {
    // List length decides only between equal page counts, and the strict comparisons keep the
    // earlier unit on a full tie.
    if (best == nullptr || unit->too_much < best->too_much ||
        (unit->too_much == best->too_much && unit->columns.size() < best->columns.size())) {
      best = unit;
    }
  }
  return best == nullptr ? 0 : best->plane;
}

}  // namespace sorting
