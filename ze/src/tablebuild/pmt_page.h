#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ze {

// The table build's PMT information page as the system page list reads it: 2,048 bytes, the
// marker 0xC3 0x3C at byte 512 (15555 read little-endian), and page bitmaps (one bit per page of
// a block, set = the page cannot be used) either from byte 0, one per chip enable 128 bytes
// apart, or the group A bitmap of a build with page groups at byte 1026.
namespace pmt_page {
inline constexpr size_t kReadBytes = 2048;
inline constexpr uint16_t kReadSectors = 4;
inline constexpr size_t kMarkerOffset = 512;
inline constexpr uint16_t kMarker = 15555;
inline constexpr size_t kBitmapOffset = 0;
inline constexpr size_t kGroupBitmapOffset = 1026;
inline constexpr size_t kBitmapStride = 128;
inline constexpr uint32_t kMaxEntries = kMarkerOffset / kBitmapStride;
static_assert(kReadSectors * 512 == kReadBytes);
static_assert(kGroupBitmapOffset + kBitmapStride <= kReadBytes);
}  // namespace pmt_page

// The usable pages of the page: the bitmaps of the first `entries` entries from `offset` ORed
// together (at 1026 the one group bitmap), every page whose bit is clear, in ascending order. False
// with the reason for a page without the marker or bitmaps that do not fit it.
bool UsablePagesOfPmtPage(std::span<const uint8_t> page, size_t offset, uint32_t entries,
                          uint16_t pages_per_block, std::vector<uint16_t>* pages,
                          std::string* reason);

// Fills `list` with 0xFFFF and puts `pages` (ascending) at its start; their number goes to
// `count`. Pages past the list's end are dropped and not counted.
void FillSystemPageList(std::span<const uint16_t> pages, std::span<uint16_t> list, uint16_t* count);

// The pages of `usable` that `group_bitmap` keeps (bit clear), ascending.
std::vector<uint16_t> PagesInGroup(std::span<const uint16_t> usable,
                                   std::span<const uint8_t> group_bitmap);

}  // namespace ze
