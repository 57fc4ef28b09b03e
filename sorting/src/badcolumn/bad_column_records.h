#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "badcolumn/ecc_numbers.h"
#include "sorting_api.h"

// The records the bad-column sorting sends to the controller. Multi-byte values are big-endian.
namespace sorting {

// "Set BC Parameter", sent with SetParameter.
constexpr size_t kBadColumnParameterBytes = 16;
using BadColumnParameterBlock = std::array<uint8_t, kBadColumnParameterBytes>;

// Byte offsets inside the parameter block.
struct BadColumnParameterOffsets {
  static constexpr size_t kFullPageSize = 0;
  static constexpr size_t kCodeWordSize = 2;
  static constexpr size_t kPageSize = 4;
  static constexpr size_t kUserDataSize = 6;
  static constexpr size_t kDataErrorThreshold = 10;
  static constexpr size_t kSpareErrorThreshold = 11;
  static constexpr size_t kCodeWordsPerPage = 12;
  static constexpr size_t kCodeWordsPerPageAgain = 13;
};
static_assert(BadColumnParameterOffsets::kCodeWordsPerPageAgain < kBadColumnParameterBytes,
              "parameter fields inside the block");

// 10 when the one-third mode bit is set outside sector-debug mode on a flash without one-pass
// MLC programming; else sortingECC.
uint8_t BadColumnDataErrorThreshold(const SortingSettings& settings);
BadColumnParameterBlock BuildBadColumnParameterBlock(const SortingSettings& settings,
                                                     const BadColumnGeometry& geometry);

// Page bitmap (SetTable kind 1): ceil(pages / 8) bytes of 0xFF with the bit of every listed page
// (bit p mod 8 of byte p / 8) cleared. Pages not below `pages_per_block` (0xFFFF placeholders)
// are skipped. False for 0 or more than 8192 pages per block.
constexpr uint32_t kMaxBitmapPages = 8192;
bool BuildPageBitmap(uint32_t pages_per_block, const std::vector<uint16_t>& pages,
                     std::vector<uint8_t>* bitmap);

// Block table (SetTable kind 5): the test blocks as big-endian 16-bit numbers; with `pairs` every
// block stands as its even/odd pair (b, b + 1 for even b; b - 1, b for odd b). False when the
// table would hold no entry or more than 512.
constexpr size_t kMaxBlockTableEntries = 512;
bool BuildBlockTable(const std::vector<uint16_t>& blocks, bool pairs, std::vector<uint8_t>* table);

// Bad-column table of one plane (SetBadColumn): a big-endian count, then the columns ascending,
// the rest zero. With `column_pairs` only the even columns are sent. False when more columns than
// the table holds (511) remain.
constexpr size_t kBadColumnTableBytes = 1024;
constexpr size_t kMaxBadColumnTableEntries = (kBadColumnTableBytes - 2) / 2;
using BadColumnTableBytes = std::array<uint8_t, kBadColumnTableBytes>;
bool BuildBadColumnTable(const std::vector<uint16_t>& columns, bool column_pairs,
                         BadColumnTableBytes* table);

}  // namespace sorting
