#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "systables/system_block_layout.h"

// The bytes of the system table pages, built from the tables they carry. Each builder returns an
// empty page when what it must carry does not fit the page length it was given.
namespace preformat::systables {

using Spare = std::array<uint8_t, kSpareBytes>;

// `bitmap`: the CE's LDBT bitmap, at most ldbt::kBitmapBytes.
std::vector<uint8_t> LdbtPage(size_t length, std::span<const uint8_t> bitmap);
Spare LdbtSpare(int ce, uint16_t column_offset, uint16_t start_spare_column_offset);

// `ce_maps`: CE n's page map of the group, each at most kPageMapBytes. `group_a_bitmap`: with
// page groups the group A restriction, else empty. `marker_at_512`: false when the defect table
// keeps the PMT information itself.
std::vector<uint8_t> PmtInfoPage(size_t length, std::span<const std::vector<uint8_t>> ce_maps,
                                 bool marker_at_512, std::span<const uint8_t> group_a_bitmap);
Spare PmtInfoSpare(int group);

// A window of the CE's PGT nibble map at the start of a page preset to 0xFF.
std::vector<uint8_t> PgtPage(size_t length, std::span<const uint8_t> window);
Spare PgtSpare();

struct PgtHeader {
  uint16_t pagesPerBlock = 0;
  uint16_t sectors = 0;                             // the page's sector count
  uint16_t pgtPageCount = 0;                        // the descriptor's PGT pages
  uint16_t pagesPerCe = 0;                          // n
  std::span<const uint16_t> groupA;                 // the group A map's pages
  std::span<const std::vector<uint8_t>> groupMaps;  // page group k's page map, k = 0 to 3
};
// The older layout's header page: "PGTD", the counts, the group A bitmap at 512 and the page
// group maps back to back after it.
std::vector<uint8_t> PgtHeaderPage(size_t length, const PgtHeader& header);

// A page bitmap of `pages_per_block` bits (at most kPageMapBytes), all set but the listed pages.
std::vector<uint8_t> GroupABitmap(uint16_t pages_per_block, std::span<const uint16_t> pages);

// PGT pages per CE with the older layout: enough windows of `window_bytes` for `blocks` blocks.
uint16_t OlderLayoutPgtPagesPerCe(uint32_t blocks, uint16_t window_bytes);

}  // namespace preformat::systables
