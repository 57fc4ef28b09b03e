/*
 * Turns the bitmaps of a PMT page into lists of page numbers a block may use, where a set bit
 * rules a page out. The page is checked for its marker and size before a bitmap is read, the
 * bitmaps are merged, and the clear bits become an ascending list. That list can be narrowed by a
 * group bitmap or copied into a fixed-size list padded with 0xFFFF.
 */
#include "tablebuild/pmt_page.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace ze {

bool UsablePagesOfPmtPage(std::span<const uint8_t> page, size_t offset, uint32_t entries,
                          uint16_t pages_per_block, std::vector<uint16_t>* pages,
                          std::string* reason) {
  // Cleared before the checks, so a refused page leaves an empty list.
  pages->clear();
  if (page.size() < pmt_page::kMarkerOffset + 2 ||
      platform::GetLe16(page.data() + pmt_page::kMarkerOffset) != pmt_page::kMarker) {
    *reason = "the page holds no PMT information (no marker 0x3CC3 at byte 512)";
    return false;
  }
  // Rounded up to whole bytes: 258 pages need 33.
  const size_t bytes = (size_t{pages_per_block} + 7) / 8;
  // The chip enables' maps lie before the marker; the group bitmap of a build with page groups
  // is one for every chip enable.
  if (offset == pmt_page::kGroupBitmapOffset) entries = std::min<uint32_t>(entries, 1);
  // Zero entries must be refused first, because entries - 1 would wrap in the size check below.
  // Four entries from byte 0 end at 3 * 128 + 128 = 512, just short of the marker.
  if (entries == 0 || bytes == 0 || bytes > pmt_page::kBitmapStride ||
      (offset == pmt_page::kBitmapOffset && entries > pmt_page::kMaxEntries) ||
      offset + size_t{entries - 1} * pmt_page::kBitmapStride + bytes > page.size()) {
    *reason = "the page bitmaps asked for do not fit the PMT page";
    return false;
  }
  std::vector<uint8_t> bitmap(bytes, 0);
  for (uint32_t e = 0; e < entries; ++e) {
    const uint8_t* at = page.data() + offset + size_t{e} * pmt_page::kBitmapStride;
    // A page that is bad on one chip enable is thereby excluded for them all.
    for (size_t i = 0; i < bytes; ++i) bitmap[i] = static_cast<uint8_t>(bitmap[i] | at[i]);
  }
  // Counts pages rather than bitmap bits, so spare bits in the last byte never become pages.
  for (uint32_t p = 0; p < pages_per_block; ++p) {
    if ((bitmap[p / 8] >> (p % 8) & 1) == 0) pages->push_back(static_cast<uint16_t>(p));
  }
  return true;
}

void FillSystemPageList(std::span<const uint16_t> pages, std::span<uint16_t> list,
                        uint16_t* count) {
  std::fill(list.begin(), list.end(), uint16_t{0xFFFF});
  const size_t n = std::min(pages.size(), list.size());
  std::copy_n(pages.begin(), n, list.begin());
  *count = static_cast<uint16_t>(n);
}

std::vector<uint16_t> PagesInGroup(std::span<const uint16_t> usable,
                                   std::span<const uint8_t> group_bitmap) {
  std::vector<uint16_t> kept;
  for (uint16_t p : usable) {
    const size_t byte = p / 8u;
    // Pages beyond the bitmap's end are dropped, so an empty bitmap keeps none. Page 10 is bit 2
    // of byte 1.
    if (byte < group_bitmap.size() && (group_bitmap[byte] >> (p % 8u) & 1) == 0) kept.push_back(p);
  }
  return kept;
}

}  // namespace ze
