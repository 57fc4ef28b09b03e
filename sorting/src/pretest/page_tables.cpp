/*
 * Turns the page pairing of a flash type into page lists and packs such lists into bitmaps, eight
 * pages to a byte with the lowest page in the lowest bit. PageGroupsOf supplies the groups from
 * which PartialBlockPages and Level8Pages choose, and PageTableOf turns a chosen list into a table
 * whose clear bits are the pages to keep. MarkPagesBad and GoodPages read the same layout as a
 * test result, where a set bit is a bad page. Nothing is kept between calls.
 */
#include "pretest/page_tables.h"

#include <algorithm>
#include <set>

#include "pairing/paired_page_map.h"

namespace sorting {

namespace {

using ListGetter = int (CPairedPageMap::*)(uint16_t*, int, int*) const;

std::vector<uint16_t> ListOf(const CPairedPageMap& map, ListGetter getter, int capacity,
                             uint32_t pages_per_block) {
  // The buffer has full capacity whatever `capacity` asks for, and slots the getter leaves alone
  // hold kNoPage.
  std::vector<uint16_t> raw(CPairedPageMap::kListCapacity, kNoPage);
  int written = 0;
  if ((map.*getter)(raw.data(), capacity, &written) == 0) return {};
  std::vector<uint16_t> list;
  // The reported length is capped at the buffer size, so a longer one cannot read past `raw`.
  for (int i = 0; i < std::min(written, CPairedPageMap::kListCapacity); ++i) {
    if (raw[static_cast<size_t>(i)] < pages_per_block) list.push_back(raw[static_cast<size_t>(i)]);
  }
  return list;
}

}  // namespace

PageGroups PageGroupsOf(int flash_type, uint32_t pages_per_block) {
  const CPairedPageMap map(flash_type);
  PageGroups groups;
  groups.kind = map.BitsPerCell();
  // Without a rule this argument is the number of pages to list, so it must stay within both the
  // block and the buffer; with a rule it is only the capacity.
  const int lower_count =
      groups.kind == 0
          ? static_cast<int>(std::min<uint32_t>(pages_per_block, CPairedPageMap::kListCapacity))
          : CPairedPageMap::kListCapacity;
  groups.a = ListOf(map, &CPairedPageMap::GetLowerPages, lower_count, pages_per_block);
  if (groups.kind >= 2) {
    groups.b = ListOf(map, &CPairedPageMap::GetSecondPages, CPairedPageMap::kListCapacity,
                      pages_per_block);
  }
  if (groups.kind == 3) {
    groups.c =
        ListOf(map, &CPairedPageMap::GetThirdPages, CPairedPageMap::kListCapacity, pages_per_block);
  }
  return groups;
}

std::vector<uint8_t> ZeroPageTable(uint32_t pages_per_block) {
  return std::vector<uint8_t>((pages_per_block + 7) / 8, 0);
}

std::vector<uint8_t> PageTableOf(uint32_t pages_per_block, std::span<const uint16_t> kept) {
  std::vector<uint8_t> table((pages_per_block + 7) / 8, 0xFF);
  for (uint16_t page : kept) {
    if (page < pages_per_block)
      table[page / 8] = static_cast<uint8_t>(table[page / 8] & ~(1u << (page % 8)));
  }
  return table;
}

bool PartialBlockPages(const PageGroups& groups, uint32_t pages_per_block, uint32_t partial_pages,
                       std::vector<uint16_t>* pages) {
  pages->clear();
  const std::vector<uint16_t>& a = groups.a;
  if (partial_pages == 0 || partial_pages > a.size() || pages_per_block == 0) return false;
  // The remainder of the division goes to the end part. With 10 pages of a 100-page list, third is
  // 3, the middle starts at 49 and end_count is 4: indexes 0-2, 49-51 and 96-99.
  const size_t third = partial_pages / 3;
  const size_t middle_start = a.size() / 2 - std::min(a.size() / 2, third / 2);
  const size_t end_count = partial_pages - 2 * third;
  // The set drops repeated indexes and keeps them ascending, so the pages come out in list order.
  std::set<size_t> chosen;
  for (size_t i = 0; i < third; ++i) chosen.insert(i);
  for (size_t i = 0; i < third; ++i) chosen.insert(middle_start + i);
  for (size_t i = 0; i < end_count; ++i) chosen.insert(a.size() - 1 - i);
  // Overlaps on a short list are filled from the start so that the count holds.
  for (size_t i = 0; chosen.size() < partial_pages && i < a.size(); ++i) chosen.insert(i);
  for (size_t index : chosen) pages->push_back(a[index]);
  const auto last = static_cast<uint16_t>(pages_per_block - 1);
  if (std::find(pages->begin(), pages->end(), last) == pages->end()) pages->push_back(last);
  return true;
}

uint32_t Level8LeftOutPages(uint32_t trim_capacity_mb, uint32_t banks, uint32_t channels,
                            uint32_t physical_blocks, uint32_t page_size) {
  // The products are 64-bit so that they do not overflow. 4096 MB over 2 banks, 4 channels and
  // 1024 blocks is 512 KiB a block, or 64 pages of 8192 bytes; both divisions round down.
  const uint64_t blocks = uint64_t{banks} * channels * physical_blocks;
  const uint32_t page_kib = page_size / 1024;
  if (blocks == 0 || page_kib == 0) return 0;
  return static_cast<uint32_t>(uint64_t{trim_capacity_mb} * 1024 / blocks / page_kib);
}

bool Level8Pages(const PageGroups& groups, uint32_t pages_per_block, uint32_t left_out,
                 std::vector<uint16_t>* pages) {
  pages->clear();
  // Tested before the subtraction, which is unsigned and would wrap.
  if (pages_per_block < left_out) return false;
  const uint32_t keep = pages_per_block - left_out;
  std::vector<uint16_t> order;
  if (groups.kind == 0) {
    for (uint32_t page = 0; page < pages_per_block; ++page)
      order.push_back(static_cast<uint16_t>(page));
  } else {
    order = groups.a;
    order.insert(order.end(), groups.b.begin(), groups.b.end());
    if (groups.kind == 3) order.insert(order.end(), groups.c.begin(), groups.c.end());
  }
  std::set<uint16_t> seen;
  for (uint16_t page : order) {
    if (pages->size() == keep) break;
    // A page already taken from an earlier group does not use up a place.
    if (seen.insert(page).second) pages->push_back(page);
  }
  return true;
}

std::vector<uint16_t> FactoryMarkPages(uint32_t pages_per_block) {
  std::vector<uint16_t> pages;
  // For a block of 0 or 1 pages the subtractions wrap to huge values, which the range test drops.
  // A block of 3 pages gives 0, 1 and 2.
  for (uint32_t page : {0u, 1u, pages_per_block - 2, pages_per_block - 1}) {
    if (page < pages_per_block &&
        std::find(pages.begin(), pages.end(), static_cast<uint16_t>(page)) == pages.end()) {
      pages.push_back(static_cast<uint16_t>(page));
    }
  }
  return pages;
}

uint32_t MarkPagesBad(std::span<uint8_t> result, std::span<const uint16_t> pages) {
  uint32_t newly = 0;
  for (uint16_t page : pages) {
    if (page / 8u >= result.size()) continue;
    const uint8_t bit = static_cast<uint8_t>(1u << (page % 8));
    // Counted before the bit is set, so a page listed twice counts once.
    if ((result[page / 8] & bit) == 0) ++newly;
    result[page / 8] = static_cast<uint8_t>(result[page / 8] | bit);
  }
  return newly;
}

uint32_t GoodPages(std::span<const uint8_t> result, uint32_t pages_per_block) {
  uint32_t good = 0;
  for (uint32_t page = 0; page < pages_per_block && page / 8 < result.size(); ++page) {
    if ((result[page / 8] >> (page % 8) & 1) == 0) ++good;
  }
  return good;
}

bool ShowsDisturbance(const DisturbanceCounts& counts) {
  // With GA 100, an AG of 96 is still accepted and 95 shows disturbance.
  return counts.ga != 0 && static_cast<int64_t>(counts.ag) < static_cast<int64_t>(counts.ga) - 4;
}

}  // namespace sorting
