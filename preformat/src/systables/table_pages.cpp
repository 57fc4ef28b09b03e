/*
 * Lays out the bytes of the system table pages and their spares from plain values and spans. The
 * functions keep no state and do no input or output, so they can be called in any order. Pages
 * start as 0xFF and spares as zero, and only the fields a table defines are then written at the
 * layout header's offsets. Callers must test for an empty page, which is how a size that does not
 * fit is reported.
 */
#include "systables/table_pages.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace preformat::systables {

std::vector<uint8_t> LdbtPage(size_t length, std::span<const uint8_t> bitmap) {
  if (length < ldbt::kPageBytes || bitmap.size() > ldbt::kBitmapBytes) return {};
  std::vector<uint8_t> page(length, 0xFF);
  // Copies eight characters and leaves out the string's terminating zero.
  std::memcpy(page.data() + ldbt::kSignatureOffset, ldbt::kSignature, ldbt::kSignatureBytes);
  // A bitmap shorter than the field leaves the remaining bits at 1, so blocks it does not cover
  // read as bad.
  std::copy(bitmap.begin(), bitmap.end(), page.begin() + ldbt::kBitmapOffset);
  return page;
}

Spare LdbtSpare(int ce, uint16_t column_offset, uint16_t start_spare_column_offset) {
  Spare spare{};
  spare[ldbt::kSpareMarkerOffset] = ldbt::kSpareMarker;
  // The name fills bytes 1 to 4 without a terminator; bytes 5 and 6 stay zero before the CE index
  // at 7.
  std::memcpy(spare.data() + ldbt::kSpareNameOffset, "LDBT", 4);
  spare[ldbt::kSpareCeOffset] = static_cast<uint8_t>(ce);
  platform::PutLe16(spare.data() + ldbt::kSpareColumnOffset, column_offset);
  platform::PutLe16(spare.data() + ldbt::kSpareStartSpareColumn, start_spare_column_offset);
  return spare;
}

std::vector<uint8_t> PmtInfoPage(size_t length, std::span<const std::vector<uint8_t>> ce_maps,
                                 bool marker_at_512, std::span<const uint8_t> group_a_bitmap) {
  // Without a group A bitmap the page must reach the end of the second marker, 1,026 bytes; a
  // 32-byte bitmap raises that to 1,058.
  const size_t needed = group_a_bitmap.empty() ? pmt::kSecondMarkerOffset + 2
                                               : pmt::kGroupABitmapOffset + group_a_bitmap.size();
  if (length < needed || ce_maps.size() > PREFORMAT_MAX_CES ||
      group_a_bitmap.size() > kPageMapBytes) {
    return {};
  }
  std::vector<uint8_t> page(length, 0xFF);
  for (size_t n = 0; n < ce_maps.size(); ++n) {
    // A longer map would overwrite the next CE's. A shorter one leaves 0xFF behind it, which marks
    // those pages bad.
    if (ce_maps[n].size() > pmt::kCeMapStride) return {};
    std::copy(ce_maps[n].begin(), ce_maps[n].end(), page.begin() + pmt::kCeMapStride * n);
  }
  if (marker_at_512) std::copy_n(pmt::kMarker, 2, page.begin() + pmt::kMarkerOffset);
  std::copy_n(pmt::kMarker, 2, page.begin() + pmt::kSecondMarkerOffset);
  std::copy(group_a_bitmap.begin(), group_a_bitmap.end(), page.begin() + pmt::kGroupABitmapOffset);
  return page;
}

Spare PmtInfoSpare(int group) {
  Spare spare{};
  spare[0] = pmt::kSpareMarker;
  spare[pmt::kSpareGroupOffset] = static_cast<uint8_t>(group);
  return spare;
}

std::vector<uint8_t> PgtPage(size_t length, std::span<const uint8_t> window) {
  if (length < window.size()) return {};
  std::vector<uint8_t> page(length, 0xFF);
  std::copy(window.begin(), window.end(), page.begin());
  return page;
}

Spare PgtSpare() {
  Spare spare{};
  spare[0] = pgt::kSpareMarker;
  spare[pgt::kSpareOneOffset] = 1;
  return spare;
}

std::vector<uint8_t> GroupABitmap(uint16_t pages_per_block, std::span<const uint16_t> pages) {
  const size_t bytes = PageMapBytes(pages_per_block);
  if (bytes > kPageMapBytes) return {};
  std::vector<uint8_t> bitmap(bytes, 0xFF);
  // Clearing a bit admits a page: page 10 clears bit 2 of byte 1. Numbers past the block's end are
  // skipped, and padding bits in the last byte stay set.
  for (uint16_t p : pages)
    if (p < pages_per_block) bitmap[p / 8] = static_cast<uint8_t>(bitmap[p / 8] & ~(1u << (p % 8)));
  return bitmap;
}

std::vector<uint8_t> PgtHeaderPage(size_t length, const PgtHeader& h) {
  namespace hd = pgt::header;
  const size_t m = PageMapBytes(h.pagesPerBlock);
  if (m == 0 || m > kPageMapBytes || h.groupMaps.size() > PREFORMAT_MAX_PAGE_GROUPS) return {};
  // Using the number of maps as the index gives the end of the last one: four 32-byte maps need
  // 512 + 32 x 5 = 672 bytes.
  if (length < hd::GroupMapOffset(m, h.groupMaps.size())) return {};
  std::vector<uint8_t> page(length, 0xFF);
  // Only the area before the bitmap is zeroed, so that unused header words read 0 while the space
  // after the maps stays 0xFF.
  std::fill(page.begin(), page.begin() + hd::kGroupABitmapOffset, 0);
  std::copy_n(hd::kSignature, 4, page.begin());
  page[hd::kVersionOffset] = hd::kVersion;
  platform::PutBe16(page.data() + hd::kMapLengthOffset, static_cast<uint16_t>(m));
  platform::PutBe16(page.data() + hd::kMapsPerPageOffset,
                    static_cast<uint16_t>(size_t{h.sectors} * 512 / m));
  // The added 1 counts the header page itself; the number of CEs does not enter into it.
  platform::PutBe16(page.data() + hd::kPageCountOffset,
                    static_cast<uint16_t>(h.pgtPageCount * h.pagesPerCe + 1));
  platform::PutBe16(page.data() + hd::kPagesPerCeOffset, h.pagesPerCe);
  platform::PutBe16(page.data() + hd::kWordsOffset, static_cast<uint16_t>(h.groupMaps.size()));
  platform::PutBe16(page.data() + hd::kWordsOffset + 2, static_cast<uint16_t>(h.groupA.size()));
  const std::vector<uint8_t> bitmap = GroupABitmap(h.pagesPerBlock, h.groupA);
  std::copy(bitmap.begin(), bitmap.end(), page.begin() + hd::kGroupABitmapOffset);
  for (size_t k = 0; k < h.groupMaps.size(); ++k) {
    const std::vector<uint8_t>& map = h.groupMaps[k];
    // Cutting at m keeps an overlong map out of its neighbour; a short one is padded by the 0xFF
    // preset.
    std::copy_n(map.begin(), std::min(map.size(), m), page.begin() + hd::GroupMapOffset(m, k));
  }
  return page;
}

uint16_t OlderLayoutPgtPagesPerCe(uint32_t blocks, uint16_t window_bytes) {
  if (window_bytes == 0) return 0;
  // Two blocks share a byte, and both divisions round up: 4,097 blocks need 2,049 bytes, which
  // takes three windows of 1,024.
  const uint32_t nibble_bytes = (blocks + 1) / 2;
  return static_cast<uint16_t>((nibble_bytes + window_bytes - 1) / window_bytes);
}

}  // namespace preformat::systables
