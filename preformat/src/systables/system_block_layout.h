#pragma once

#include <cstddef>
#include <cstdint>

#include "preformat_api.h"

// Where the build's system tables lie: which page of which system block holds which table, and
// the byte layout of every table page. The builder writes with these and every reader of the
// pages (device library, viewer, tests) decodes with them, so a change here changes both sides.
// Multi-byte numbers on the pages are big-endian unless a field says host order.
namespace preformat::systables {

// The spare buffer the host takes before a page write, and how much of it a read-back compares.
inline constexpr size_t kSpareBytes = 512;
inline constexpr size_t kComparedSpareBytes = 12;
// A page bitmap holds one bit per page, set = bad; the tables carry blocks of up to 1,024 pages.
inline constexpr size_t kPageMapBytes = 128;
inline constexpr uint16_t kMaxPagesPerBlock = kPageMapBytes * 8;
inline constexpr size_t PageMapBytes(uint16_t pages_per_block) {
  return (pages_per_block + 7u) / 8u;
}

// Page slots. The first system block (state word 66) takes the LDBT pages from slot 0, one per
// CE, and after them the L2P pages of every page group in the order they are written. The second
// (state word 68) takes the PMT information pages in slots 0 to 3, then the PGT pages. A slot is
// a page number, or with the scramble remap an index into the group A map; either way the pages
// of a block are programmed in ascending order.
namespace slots {
inline constexpr uint16_t kFirstLdbt = 0;
inline constexpr uint16_t kFirstL2p = PREFORMAT_MAX_CES;
inline constexpr uint16_t kFirstPmtInfo = 0;
inline constexpr uint16_t kPmtInfoSlots = PREFORMAT_MAX_PAGE_GROUPS;
// The PGT slots of CE n follow the PMT information: slot 4 + n x (PGT pages per CE) + k. The
// older layout keeps no PMT information here and starts with the header page in slot 0.
inline constexpr uint16_t kFirstPgt = kFirstPmtInfo + kPmtInfoSlots;
}  // namespace slots

// LDBT page: one per CE.
namespace ldbt {
inline constexpr size_t kSignatureOffset = 0;
inline constexpr char kSignature[9] = "LDBT0000";
inline constexpr size_t kSignatureBytes = 8;
inline constexpr size_t kBitmapOffset = 512;
inline constexpr size_t kBitmapBytes = 2048;  // one bit per block, set = bad; 16,384 blocks
inline constexpr size_t kPageBytes = kBitmapOffset + kBitmapBytes;
// Spare.
inline constexpr uint8_t kSpareMarker = 0xCF;
inline constexpr size_t kSpareMarkerOffset = 0;
inline constexpr size_t kSpareNameOffset = 1;  // "LDBT"
inline constexpr size_t kSpareCeOffset = 7;
inline constexpr size_t kSpareColumnOffset = 12;      // page group 0's columnOffset, host order
inline constexpr size_t kSpareStartSpareColumn = 14;  // its startSpareColumnOffset, host order
static_assert(kSignatureOffset + kSignatureBytes <= kBitmapOffset, "signature before the bitmap");
static_assert(kSpareCeOffset < kComparedSpareBytes, "the CE index is compared on read-back");
}  // namespace ldbt

// PMT information page: one per page group slot.
namespace pmt {
inline constexpr size_t kCeMapStride = 128;  // CE n's page map at 128 x n
inline constexpr size_t kMarkerOffset = 512;
inline constexpr size_t kSecondMarkerOffset = 1024;
inline constexpr uint8_t kMarker[2] = {0xC3, 0x3C};
inline constexpr size_t kGroupABitmapOffset = 1026;  // with page groups
inline constexpr size_t kPageBytes = kGroupABitmapOffset + kPageMapBytes;
inline constexpr uint8_t kSpareMarker = 0xF4;
inline constexpr size_t kSpareGroupOffset = 1;
static_assert(kCeMapStride * PREFORMAT_MAX_CES <= kMarkerOffset,
              "the last CE's page map ends before the first marker");
static_assert(kPageMapBytes <= kCeMapStride, "a page map fits its CE's stride");
}  // namespace pmt

// PGT pages: the CE's nibble window at the start of a page preset to 0xFF; the older layout's
// header page first.
namespace pgt {
inline constexpr uint8_t kSpareMarker = 0xF4;
inline constexpr size_t kSpareOneOffset = 3;  // holds 1
namespace header {
inline constexpr uint8_t kSignature[4] = {'P', 'G', 'T', 'D'};
inline constexpr size_t kVersionOffset = 4;
inline constexpr uint8_t kVersion = 0x10;
inline constexpr size_t kMapLengthOffset = 6;    // m = (pages per block + 7) / 8
inline constexpr size_t kMapsPerPageOffset = 8;  // (sectors x 512) / m
inline constexpr size_t kPageCountOffset = 10;   // PGT pages x n + 1
inline constexpr size_t kPagesPerCeOffset = 12;  // n
// Eight words: 0 the page group maps that follow the group A bitmap, 1 the group A map's count,
// the rest 0.
inline constexpr size_t kWordsOffset = 14;
inline constexpr size_t kWordCount = 8;
// The group A bitmap, then page group k's map at 512 + m x (k + 1), back to back.
inline constexpr size_t kGroupABitmapOffset = 512;
inline constexpr size_t GroupMapOffset(size_t map_bytes, size_t group) {
  return kGroupABitmapOffset + map_bytes * (group + 1);
}
static_assert(kWordsOffset + 2 * kWordCount <= kGroupABitmapOffset, "words before the bitmap");
}  // namespace header
}  // namespace pgt

// L2P pages: zone pages (kind 0), the reserve block pool (kind 1) and the SLC block page (kind
// 2), each on a page of pageSize bytes whose bytes past its table are 0xFF.
namespace l2p {
enum Kind : uint8_t { kZone = 0, kReservePool = 1, kSlcBlocks = 2 };
// Spare (first 12 bytes; the rest zero).
inline constexpr uint8_t kSpareMarker = 0xBF;
inline constexpr size_t kSpareZoneOffset = 1;  // zone number over all page groups
inline constexpr size_t kSpareOneOffset = 3;
inline constexpr size_t kSpareGroupOffset = 6;
inline constexpr size_t kSpareKindOffset = 7;

// Zone page: a zone table of 16-bit block numbers, position by position, CE by CE, zero past
// what is preset; at least 5,632 bytes, more when the zone's positions x CEs need it.
inline constexpr size_t kZoneTableMinBytes = PREFORMAT_ZONE_TABLE_BYTES;
inline constexpr size_t ZoneTableBytes(size_t blocks_per_zone, size_t ces) {
  return blocks_per_zone * ces * 2 > kZoneTableMinBytes ? blocks_per_zone * ces * 2
                                                        : kZoneTableMinBytes;
}
// The table's first bytes preset 0xFF before the blocks are filled in: 2,048 bytes for zones of
// 256 blocks, else 4,096, and always every entry the zone's positions x CEs can take, so that a
// position a partial zone leaves empty reads as no block rather than block 0.
inline constexpr size_t ZonePresetBytes(size_t blocks_per_zone, size_t ces) {
  const size_t preset = blocks_per_zone == 256 ? 2048 : 4096;
  return blocks_per_zone * ces * 2 > preset ? blocks_per_zone * ces * 2 : preset;
}

// SLC block page: the SLC block table from byte 0.
inline constexpr size_t kSlcPageTableOffset = 0;

// A block table (free or SLC): 16-bit block numbers, position by position, CE by CE.
inline constexpr size_t kBlockTableBytes = 1024;
inline constexpr size_t kBlockTableEntries = kBlockTableBytes / 2;

// Reserve block pool page. Every table has a place of its own; bytes no table covers are 0xFF.
namespace pool {
inline constexpr size_t kHeaderOffset = 0;  // zero, byte 0 = 0x80
inline constexpr size_t kHeaderBytes = 136;
inline constexpr uint8_t kHeaderMark = 0x80;
inline constexpr size_t kSlcTableOffset = 136;  // with page groups, else 0xFF
inline constexpr size_t kFreeTableOffset = kSlcTableOffset + kBlockTableBytes;
inline constexpr size_t kCeMapOffset = kFreeTableOffset + kBlockTableBytes;  // + 128 x n
inline constexpr size_t kGroupACountOffset = 4352;                           // 16-bit
inline constexpr size_t kGroupABitmapOffset = 4356;
inline constexpr size_t kConstantsOffset = 4992;  // 8228, 40, 40 as 16-bit words
inline constexpr uint16_t kConstants[3] = {8228, 40, 40};
inline constexpr size_t kTailOffset = 5000;  // three bytes 0xFF
inline constexpr size_t kBytes = 5003;
static_assert(kHeaderOffset + kHeaderBytes <= kSlcTableOffset);
static_assert(kCeMapOffset + kPageMapBytes * PREFORMAT_MAX_CES <= kGroupACountOffset,
              "the CE page maps end before the group A count");
static_assert(kGroupACountOffset + 2 <= kGroupABitmapOffset);
static_assert(kGroupABitmapOffset + kPageMapBytes <= kConstantsOffset,
              "the group A bitmap ends before the constants");
static_assert(kConstantsOffset + 6 <= kTailOffset);
}  // namespace pool
}  // namespace l2p

}  // namespace preformat::systables
