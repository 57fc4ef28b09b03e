#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sorting_api.h"

namespace ze {

// The initial bad-block table page (IDBT) that a sorting run or the flash maker leaves on every
// chip enable, as the device library reads it. 16-bit fields are big-endian.
namespace idbt_page {
inline constexpr size_t kPageBytes = 4096;
inline constexpr size_t kSignature = 0;  // "IDBT"
inline constexpr size_t kKind = 9;
inline constexpr size_t kTotalBlocks = 10;
inline constexpr size_t kBadBlocks = 14;
inline constexpr size_t kEccStrength = 24;
inline constexpr size_t kFlags = 26;
inline constexpr size_t kPlane = 49;
inline constexpr size_t kSlcBlock = 242;
inline constexpr size_t kSlcPage = 244;
inline constexpr size_t kPartNumber9 = 256;
inline constexpr size_t kPartNumber11 = 258;
inline constexpr size_t kXMark = 259;
inline constexpr size_t kTable = 512;
inline constexpr size_t kTableBytes = 2048;
static_assert(kTable + kTableBytes <= kPageBytes);

inline constexpr uint8_t kFlagWideBadColumns = 0x08;
inline constexpr uint8_t kFlagBadColumnTable = 0x20;
}  // namespace idbt_page

// What the search takes from one IDBT page.
struct IdbtPageFields {
  uint8_t kind = 0;
  uint16_t total_blocks = 0;
  uint16_t bad_blocks = 0;
  uint8_t ecc_strength = 0;
  uint8_t flags = 0;
  uint8_t plane = 0;
  uint16_t slc_block = 0;
  uint16_t slc_page = 0;
  char part_number_9 = 0;
  char part_number_11 = 0;
  bool x_mark = false;
  // The 2,048 table bytes, inside the page given to ParseIdbtPage.
  std::span<const uint8_t> table;
};

// The fields of a page that begins with "IDBT"; nothing for any other page or one shorter than
// the table it must carry.
std::optional<IdbtPageFields> ParseIdbtPage(std::span<const uint8_t> page);

// The page bytes that a raw read of a table page gave, in the forms a table page is written: as
// data through the controller (the raw read then begins with the page itself: the sorting run's
// 1P table block, which the device library's table search reads), or as the soft-ECC code word
// of 4,096 data bytes scrambled with `seed`, as the sorting run writes its soft-ECC table block,
// also with every bit inverted. Nothing for an erased page or one that is none of these.
std::optional<std::array<uint8_t, idbt_page::kPageBytes>> DecodeTablePage(
    std::span<const uint8_t> raw, uint16_t seed);

// The table page of one soft-ECC code word alone: the first TablePageCodeLength() bytes of
// `raw`, with every bit inverted first when `inverted`, descrambled with `seed` and decoded.
// Nothing unless the code word decodes and its data begins "IDBT"; a page that reads "IDBT"
// without decoding is no code word.
std::optional<std::array<uint8_t, idbt_page::kPageBytes>> DecodeSoftEccTablePage(
    std::span<const uint8_t> raw, uint16_t seed, bool inverted);

// The code word length of 4,096 data bytes: what a raw read of a soft-ECC table page must take.
uint32_t TablePageCodeLength();

// What the host receives with status code 8 for one chip enable: the channel and bank, the table
// summary and, when the IDBT carries a bad-column table, the tag "_BCT". 16 bytes on the 32-bit
// build, where the summary's pointer lies at 4 and the tag's at 8, as in the sorting run's own
// status 8; on 64-bit builds the pointers widen.
#pragma pack(push, 1)
struct IdbtStatusRecord {
  uint8_t channel = 0;
  uint8_t bank = 0;
  uint8_t reserved2[2] = {};
  const SortingIDBTResult* result = nullptr;
  const char* bad_column_tag = nullptr;
  uint32_t reserved = 0;
};
#pragma pack(pop)
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(IdbtStatusRecord) == 16);
static_assert(offsetof(IdbtStatusRecord, result) == 4);
static_assert(offsetof(IdbtStatusRecord, bad_column_tag) == 8);
#endif

// The summary of a found table (`fields` set) or of a chip enable without one (`total_blocks`).
SortingIDBTResult IdbtResultOf(const IdbtPageFields* fields, uint16_t total_blocks);

}  // namespace ze
