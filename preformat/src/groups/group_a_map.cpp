/*
 * Works out which pages are usable on every CE at once and keeps them as a list with a matching
 * bitmap, in which a set bit means a bad page. Bad-page maps are ORed together, turned into a list
 * of good pages and then narrowed by the group page table. GenerateShortMap stores the result in
 * the run, while BuildMultiGroupMap writes it into the group buffers. With page groups on, the map
 * comes from group buffer 0, which therefore has to be filled first.
 */
#include "groups/group_a_map.h"

#include <algorithm>
#include <array>
#include <vector>

#include "groups/group_buffer.h"
#include "groups/group_page_table.h"
#include "tables/block_maps.h"

namespace preformat {

namespace {

// A merged list this short is taken as the group page table not fitting the flash.
constexpr uint16_t kSmallestMergedList = 16;
constexpr size_t kPmtDumpBytes = 32;

// A page past the end of the map counts as bad, so a short map cannot offer pages it does not
// describe.
bool Bit(std::span<const uint8_t> map, size_t i) {
  return i / 8 >= map.size() || (map[i / 8] >> (i % 8) & 1) != 0;
}

// The defect table's page count is preferred, with the build's own figure when that is 0; the cap
// keeps page numbers inside the bitmap.
uint16_t PagesPerBlock(const BuildRun& run) {
  const uint16_t pages = run.context.Ces[0].descriptor.pagesPerBlock;
  return std::min<uint16_t>(pages != 0 ? pages : run.info.pagesPerBlock,
                            GroupAMap::kBitmapBytes * 8);
}

void LogList(BuildLog& log, const GroupAMap& map) {
  log.Table(map.pages.data(), size_t{map.count} * 2);
}

}  // namespace

// Pages are listed in ascending order: a map byte of 0x05 over 8 pages has 0 and 2 bad, and lists
// 1, 3, 4, 5, 6 and 7.
void ListGoodPages(std::span<const uint8_t> bad_pages, uint16_t pages_per_block, GroupAMap* map) {
  const uint16_t bits = std::min<uint16_t>(pages_per_block, GroupAMap::kBitmapBytes * 8);
  map->Clear();
  map->bitCount = bits;
  for (uint16_t p = 0; p < bits && map->count < GroupAMap::kMaxPages; ++p) {
    if (Bit(bad_pages, p)) continue;
    map->pages[map->count++] = p;
    map->bitmap[p / 8u] &= static_cast<uint8_t>(~(1u << (p % 8)));
  }
  map->built = true;
}

// Both sides are expressed as bad-page bitmaps, so ORing them leaves only the pages good in both.
// False comes only from the group page table failing to give its bitmap; a merge that is too short
// still returns true.
bool MergeWithGroupPageTable(BuildRun& run, uint8_t cell_type, bool group_b, GroupAMap* map) {
  if (group_b) run.log.Detail("[ Group B Case]");
  const CGroupPageTable table(cell_type, group_b);
  std::array<uint8_t, GroupAMap::kBitmapBytes> a;
  a.fill(0xFF);
  // The bitmap is rebuilt from the list, so the list decides which pages enter the merge, not the
  // map's own bitmap.
  for (uint16_t i = 0; i < map->count; ++i) {
    const uint16_t p = map->pages[i];
    if (p < map->bitCount) a[p / 8u] &= static_cast<uint8_t>(~(1u << (p % 8)));
  }
  std::array<uint8_t, GroupAMap::kBitmapBytes> b;
  b.fill(0xFF);
  if (!table.Bitmap(b, map->bitCount)) return false;
  for (size_t i = 0; i < a.size(); ++i) a[i] |= b[i];
  GroupAMap merged;
  // Exactly 16 pages still counts as short and keeps the old map; 17 replaces it.
  ListGoodPages(a, map->bitCount, &merged);
  // The list and its count change together or not at all: a short merge keeps the old map.
  if (merged.count > kSmallestMergedList) *map = merged;
  return true;
}

bool BuildGroupAMap(BuildRun& run, int ces, const TableImage& image, GroupAMap* map) {
  const bool groups = run.info.multiPageGroup != 0;
  // A page bad on one CE is bad for all: 0x01 from one CE and 0x04 from another combine to 0x05.
  std::array<uint8_t, GroupAMap::kBitmapBytes> combined{};
  for (int n = 0; n < std::min(ces, PREFORMAT_MAX_CES); ++n) {
    std::span<const uint8_t> own;
    if (groups) {
      // Every CE reads the same shared buffer here, so the image's own page maps play no part when
      // page groups are on.
      GroupBufferView buffer(run.context.GroupBuffers[0]);
      if (!buffer.Valid()) {
        run.log.Detail("< Fail > - Allocate space");
        return false;
      }
      own = buffer.PageBitmap();
    } else {
      own = GroupPageMap(image.ce[static_cast<size_t>(n)],
                         run.context.Ces[static_cast<size_t>(n)].descriptor, 0);
    }
    // A CE whose map cannot be found has no page to offer.
    for (size_t i = 0; i < combined.size(); ++i)
      combined[i] |= i < own.size() ? own[i] : uint8_t{0xFF};
  }
  const IdbtDescriptor& first = run.context.Ces[0].descriptor;
  // This replaces what the loop gathered instead of adding to it; pages beyond the copied bytes
  // stay bad.
  if (first.pmtInfoInIdbt && !first.SlcOnly()) {
    // The older layout carries its page map in the header's extension.
    std::fill(combined.begin(), combined.end(), uint8_t{0xFF});
    std::copy_n(first.sideBuffer.begin(), std::min<size_t>(128, first.sideBuffer.size()),
                combined.begin());
  }
  return GroupAMapOfPages(run, combined, map);
}

bool GroupAMapOfPages(BuildRun& run, std::span<const uint8_t> bad_pages, GroupAMap* map) {
  const uint16_t pages = PagesPerBlock(run);
  ListGoodPages(bad_pages, pages, map);
  if (!MergeWithGroupPageTable(run, run.info.cellType, (run.info.options & 1) != 0, map)) {
    run.log.Detail("< Fail > - Merge GroupA Page");
    return false;
  }
  if (run.log.SupervisorMode()) {
    if (run.info.isTlc != 0 && run.info.multiPageGroup != 0) {
      GroupBufferView buffer(run.context.GroupBuffers[0]);
      run.log.Detail("[ Read SLC PMT table ]:");
      // Before the group buffers exist (the defect table load) the SLC map is the one given.
      const std::span<const uint8_t> slc =
          buffer.Valid() ? std::span<const uint8_t>(buffer.PageBitmap()) : bad_pages;
      run.log.Table(slc.data(), std::min(kPmtDumpBytes, slc.size()));
      run.log.Detail("[ Read TLC PMT table ]:");
      run.log.Table(map->bitmap.data(), std::min<size_t>((pages + 7u) / 8, map->bitmap.size()));
    }
    run.log.Detail("[ Read Group A table ]:");
    LogList(run.log, *map);
  }
  return true;
}

// The three-bit-cell case keeps the merged page list but swaps the bitmap for group buffer 0's, so
// there the two need not describe the same pages. BuildGroupAMap has already refused an invalid
// buffer by then.
bool GenerateShortMap(BuildRun& run) {
  if (!BuildGroupAMap(run, run.CeCount(), *run.imageFinal, &run.shortMap)) return false;
  if (run.info.multiPageGroup != 0 && run.info.isTlc != 0) {
    GroupBufferView buffer(run.context.GroupBuffers[0]);
    const std::span<uint8_t> bitmap = buffer.PageBitmap();
    std::copy(bitmap.begin(), bitmap.end(), run.shortMap.bitmap.begin());
  }
  return true;
}

void BuildMultiGroupMap(BuildRun& run) {
  GroupBufferView first(run.context.GroupBuffers[0]);
  if (!first.Valid()) {
    run.log.Detail("Generate pg0 groupa map failed");
    return;
  }
  const uint16_t pages = PagesPerBlock(run);
  const int groups = std::clamp<int>(run.callerState.numberOfPBD, 1, PREFORMAT_MAX_PAGE_GROUPS);
  const std::span<uint8_t> bitmap = first.PageBitmap();
  // Cleared first because the loops below only set bits; leftovers from an earlier build would
  // otherwise count as bad pages.
  std::fill(bitmap.begin(), bitmap.end(), uint8_t{0});
  for (int n = 0; n < run.CeCount(); ++n) {
    const TableImage::Ce& image = run.imageFinal->ce[static_cast<size_t>(n)];
    const IdbtDescriptor& d = run.context.Ces[static_cast<size_t>(n)].descriptor;
    for (int g = 0; g < groups; ++g) {
      const std::span<const uint8_t> map = GroupPageMap(image, d, g);
      // Every page group of every CE is gathered into buffer 0, so a page survives only if it is
      // good in all of them.
      for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] |= i < map.size() ? map[i] : 0xFF;
    }
  }
  first.SetBitCount(pages);
  GroupAMap map;
  // Has to follow the gathering above, since with page groups on it reads buffer 0 as its input.
  // If it fails, buffer 0 keeps the gathered map without a new list.
  if (!BuildGroupAMap(run, run.CeCount(), *run.imageFinal, &map)) {
    run.log.Detail("Generate pg0 groupa map failed");
    return;
  }
  std::copy(map.bitmap.begin(), map.bitmap.end(), bitmap.begin());
  first.SetList({map.pages.data(), map.count});
  // The remaining groups get the same bitmap, page count and list as group 0; a group without a
  // valid buffer is passed over.
  for (int g = 1; g < groups; ++g) {
    GroupBufferView other(run.context.GroupBuffers[static_cast<size_t>(g)]);
    if (!other.Valid()) continue;
    const std::span<uint8_t> to = other.PageBitmap();
    std::copy(bitmap.begin(), bitmap.end(), to.begin());
    other.SetBitCount(pages);
    other.SetList({map.pages.data(), map.count});
  }
}

}  // namespace preformat
