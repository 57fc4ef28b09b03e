#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The initial bad-block table as the station's information window and the record viewer read it
// back from a chip: one table page, its block bitmap and the sorting record at its start. Both
// read the same page the same way, through this one reader.
namespace formats {

// The seed the table pages are descrambled with when read back for a report.
inline constexpr uint16_t kIdbtReportSeed = 0xAAAA;

namespace idbt_report {
inline constexpr size_t kPageBytes = 4096;
inline constexpr size_t kBitmapBits = 10;  // big-endian 16-bit: how many blocks the bitmap holds
inline constexpr size_t kGoodBlocks = 12;  // big-endian
inline constexpr size_t kBadBlocks = 14;   // big-endian
inline constexpr size_t kEccSetting = 23;
inline constexpr size_t kFlags = 26;
inline constexpr uint8_t kFlagDdrMode = 0x80;
inline constexpr uint8_t kFlagTablePerDie = 0x10;
inline constexpr size_t kSortingLevel = 27;
inline constexpr size_t kSortingMode = 28;
inline constexpr size_t kSortingPattern = 30;
inline constexpr size_t kVersion = 269;  // four bytes, shown from 272 down to 269
inline constexpr size_t kDay = 273;
inline constexpr size_t kMonth = 274;
inline constexpr size_t kYear = 275;  // little-endian 16-bit, as the sorting engine stores it
inline constexpr size_t kBitmap = 512;
// The record the viewer keeps per die: the first 276 bytes of the page.
inline constexpr size_t kSortingDataInfoBytes = 276;
static_assert(kYear + 2 <= kBitmap && kBitmap < kPageBytes);
}  // namespace idbt_report

// The sorting record (`SortingDataInfo`) at the start of a table page.
struct SortingDataInfo {
  uint16_t good_blocks = 0;
  uint16_t bad_blocks = 0;
  uint8_t ecc_setting = 0;
  bool ddr_mode = false;
  uint8_t sorting_level = 0;
  uint8_t sorting_mode = 0;
  uint8_t sorting_pattern = 0;
  std::array<uint8_t, 4> version{};  // bytes 269..272 as stored
  uint8_t day = 0;
  uint8_t month = 0;
  uint16_t year = 0;
};

struct IdbtTable {
  std::array<uint8_t, idbt_report::kPageBytes> page{};  // the decoded page
  uint16_t bitmap_bits = 0;
  bool table_per_die = false;
  SortingDataInfo sorting;

  // True when the bitmap marks `block` bad. A block at or past `bitmap_bits` is not in the table
  // (false); a bit that would lie past the page reads as clear.
  bool BlockBad(uint32_t block) const;
  // Every block the bitmap marks bad, ascending.
  std::vector<uint32_t> BadBlocks() const;
};

// The table of a decoded page: nothing unless the page is long enough and begins "IDBT". Byte
// 256 is not checked: a table is a page that begins "IDBT".
std::optional<IdbtTable> ParseIdbtTable(std::span<const uint8_t> page);

// The table of a raw read of a table page: the soft-ECC code word of the page, descrambled with
// `seed`, stored with every bit inverted or plain (tried in that order). Nothing for an erased
// page, one that does not decode (a page that reads "IDBT" as it lies is no code word), or one
// whose data is no table.
std::optional<IdbtTable> ReadIdbtTable(std::span<const uint8_t> raw,
                                       uint16_t seed = kIdbtReportSeed);

}  // namespace formats
