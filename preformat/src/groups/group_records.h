#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "preformat_api.h"

namespace preformat {

// The pages of a block that may hold data in page group 0: good on every CE, restricted by the
// flash cell type's group page table.
struct GroupAMap {
  static constexpr size_t kMaxPages = 1024;
  static constexpr size_t kBitmapBytes = 512;  // one bit per page, up to 4,096 pages
  static constexpr uint16_t kNoPage = 0xFFFF;

  std::array<uint16_t, kMaxPages> pages;  // ascending, kNoPage after `count`
  uint16_t count = 0;
  std::array<uint8_t, kBitmapBytes> bitmap;  // bit set = the page is not in the map
  uint16_t bitCount = 0;                     // the pages per block the bitmap covers
  bool built = false;

  GroupAMap() { Clear(); }
  void Clear() {
    pages.fill(kNoPage);
    bitmap.fill(0xFF);
    count = bitCount = 0;
    built = false;
  }
  // Entry `slot` of the list; kNoPage past the count.
  uint16_t Page(size_t slot) const { return slot < count ? pages[slot] : kNoPage; }
};

// Per page group, what the SLC page group setup derives: the pages per block a group uses in SLC
// mode and its sectors per block. The debug page marks lower group 0's pages.
struct SlcPageSettings {
  std::array<uint16_t, PREFORMAT_MAX_PAGE_GROUPS> slcPagesPerBlock{};
  std::array<uint32_t, PREFORMAT_MAX_PAGE_GROUPS> slcSectorsPerBlock{};
  std::array<uint32_t, PREFORMAT_MAX_PAGE_GROUPS> sectorsPerBlock{};
};

}  // namespace preformat
