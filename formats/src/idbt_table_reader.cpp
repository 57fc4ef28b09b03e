#include "formats/idbt_table_reader.h"

#include <algorithm>

#include "formats/idbt_format.h"
#include "formats/idbt_page.h"
#include "platform/byte_order.h"

namespace formats {

using namespace idbt_report;

// The report reads the page the sorting engine writes: its fields lie where the writer puts them.
namespace writer = sorting::idbt;
static_assert(kPageBytes == writer::kPageBytes && kBitmapBits == writer::kTotalBlocks &&
              kGoodBlocks == writer::kGoodBlocks && kBadBlocks == writer::kBadBlocks &&
              kEccSetting == writer::kErrorBitThreshold && kFlags == writer::kSortingFlags &&
              kFlagDdrMode == writer::kSortingFlagInterface &&
              kFlagTablePerDie == writer::kSortingFlagByDie &&
              kSortingLevel == writer::kSortingLevel && kSortingMode == writer::kSortingMode &&
              kSortingPattern == writer::kPatternType && kVersion == writer::kVersionBytes &&
              kDay == writer::kDate && kMonth == writer::kDate + 1 && kYear == writer::kDate + 2 &&
              kBitmap == writer::kBitmap && kSortingDataInfoBytes == writer::kSortingDataInfoBytes);

bool IdbtTable::BlockBad(uint32_t block) const {
  if (block >= bitmap_bits) return false;
  const size_t byte = kBitmap + block / 8;
  if (byte >= page.size()) return false;
  return (page[byte] >> (block % 8) & 1) != 0;
}

std::vector<uint32_t> IdbtTable::BadBlocks() const {
  std::vector<uint32_t> bad;
  for (uint32_t block = 0; block < bitmap_bits; ++block) {
    if (BlockBad(block)) bad.push_back(block);
  }
  return bad;
}

std::optional<IdbtTable> ParseIdbtTable(std::span<const uint8_t> page) {
  // The device library's reading of the page decides what is a table; the report adds the
  // sorting record and keeps the whole page.
  const std::optional<ze::IdbtPageFields> fields = ze::ParseIdbtPage(page);
  if (!fields || page.size() < kPageBytes) return std::nullopt;
  static_assert(ze::idbt_page::kTotalBlocks == kBitmapBits && ze::idbt_page::kFlags == kFlags &&
                ze::idbt_page::kBadBlocks == kBadBlocks && ze::idbt_page::kTable == kBitmap);
  IdbtTable table;
  std::copy_n(page.begin(), kPageBytes, table.page.begin());
  const uint8_t* p = table.page.data();
  table.bitmap_bits = fields->total_blocks;
  table.table_per_die = (fields->flags & kFlagTablePerDie) != 0;
  SortingDataInfo& info = table.sorting;
  info.good_blocks = platform::GetBe16(p + kGoodBlocks);
  info.bad_blocks = fields->bad_blocks;
  info.ecc_setting = p[kEccSetting];
  info.ddr_mode = (fields->flags & kFlagDdrMode) != 0;
  info.sorting_level = p[kSortingLevel];
  info.sorting_mode = p[kSortingMode];
  info.sorting_pattern = p[kSortingPattern];
  std::copy_n(p + kVersion, info.version.size(), info.version.begin());
  info.day = p[kDay];
  info.month = p[kMonth];
  info.year = platform::GetLe16(p + kYear);
  return table;
}

std::optional<IdbtTable> ReadIdbtTable(std::span<const uint8_t> raw, uint16_t seed) {
  // The inverted code word first, then the page as it was read. A page that reads "IDBT" without
  // decoding is the sorting run's 1P block, written through the controller: not the soft-ECC
  // table this reader is for.
  for (bool inverted : {true, false}) {
    if (const auto page = ze::DecodeSoftEccTablePage(raw, seed, inverted)) {
      return ParseIdbtTable(*page);
    }
  }
  return std::nullopt;
}

}  // namespace formats
