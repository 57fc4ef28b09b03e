#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The flash translation table pages as the controller reads them: what the first twelve spare
// bytes say a page is, the block bitmap of an LDBT page, and the tables of 16-bit block numbers
// of the zone, SLC block and reserve pool pages. Pure functions over the page bytes; each problem
// goes to `note` with its byte offset (spare bytes counted from 0 of the spare).
namespace sim::check {

using Note = std::function<void(uint32_t byte, const std::string& text)>;

inline constexpr size_t kSpareHeadBytes = 12;
// A table entry that names no block.
inline constexpr uint16_t kNoBlock = 0xFFFF;

enum class TableKind : uint8_t { kNone, kLdbt, kZone, kPool, kSlc, kPmtInfo, kPgt };

// What the spare head of a table page says.
struct SpareHead {
  TableKind kind = TableKind::kNone;
  uint8_t ce = 0;     // LDBT: the chip enable the bitmap is of
  uint8_t zone = 0;   // L2P pages: the zone number over all page groups
  uint8_t group = 0;  // L2P and PMT information pages: the page group
};

// The kind of a page by its first spare bytes: 0xCF "LDBT" an LDBT page, 0xBF an L2P page (byte 7
// the kind), 0xF4 a PMT information page (byte 3 0) or a PGT page (byte 3 1); kNone for any
// other page. Fields that break the head's layout go to `note`.
SpareHead ReadSpareHead(std::span<const uint8_t> spare, const Note& note);

// LDBT page: "LDBT0000" at 0, then one bit a block from byte 512 (bit b of byte b / 8, set =
// bad), 16,384 blocks.
inline constexpr size_t kLdbtBitmapOffset = 512;
inline constexpr size_t kLdbtBitmapBytes = 2048;
bool CheckLdbtSignature(std::span<const uint8_t> data, const Note& note);
// Whether the bitmap lists `block` bad; a block past the bitmap counts as bad.
bool LdbtListsBad(std::span<const uint8_t> data, uint32_t block);

// A table of 16-bit big-endian block numbers, position by position, chip enable by chip enable.
// Positions are read until the first whose every entry is 0xFFFF; past them every 16-bit word
// must be 0xFFFF or 0 (what the writers preset). A position with an entry for some chip enables
// only is noted, and so is a stray entry past the last position.
struct BlockTable {
  std::vector<std::vector<uint16_t>> positions;  // [position][chip enable]
  uint32_t first_byte = 0;                       // of the table in its page
};
BlockTable ReadBlockTable(std::span<const uint8_t> table, uint32_t first_byte, uint32_t ces,
                          const Note& note);

// The reserve block pool page: header 0x80 and zeros, the SLC block table at 136 and the free
// block table at 1160 (1,024 bytes each), the chip enables' page maps at 2184 + 128 x n, the
// group A count (16-bit) at 4352 and its page bitmap at 4356, the words 8228, 40, 40 at 4992 and
// three bytes 0xFF at 5000.
inline constexpr size_t kPoolHeaderBytes = 136;
inline constexpr size_t kPoolSlcTableOffset = 136;
inline constexpr size_t kPoolFreeTableOffset = 1160;
inline constexpr size_t kPoolBlockTableBytes = 1024;
inline constexpr size_t kPoolGroupACountOffset = 4352;
inline constexpr size_t kPoolGroupABitmapOffset = 4356;
inline constexpr size_t kPoolGroupABitmapBytes = 128;
inline constexpr size_t kPoolConstantsOffset = 4992;
inline constexpr uint16_t kPoolConstants[3] = {8228, 40, 40};
inline constexpr size_t kPoolTailOffset = 5000;
inline constexpr size_t kPoolBytes = 5003;
static_assert(kPoolSlcTableOffset + kPoolBlockTableBytes == kPoolFreeTableOffset);
static_assert(kPoolGroupABitmapOffset + kPoolGroupABitmapBytes <= kPoolConstantsOffset);
static_assert(kPoolConstantsOffset + 6 <= kPoolTailOffset && kPoolTailOffset + 3 == kPoolBytes);

struct PoolPage {
  BlockTable free_blocks;
  BlockTable slc_blocks;
  uint16_t group_a_pages = 0;  // pages of a block that carry data in the group
};
// Nullopt when the page is shorter than the pool page.
std::optional<PoolPage> ReadPoolPage(std::span<const uint8_t> data, uint32_t ces,
                                     uint32_t pages_per_block, const Note& note);

// PMT information page: the marker 0xC3 0x3C at 1024.
inline constexpr size_t kPmtSecondMarkerOffset = 1024;
bool CheckPmtInfoPage(std::span<const uint8_t> data, const Note& note);

}  // namespace sim::check
