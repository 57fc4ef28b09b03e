#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The grade text and the capacity of one unit's initial bad-block table, as the table writer
// stores them into the table header and the run's SortingResult.
namespace sorting::idbtwrite {

inline constexpr size_t kGradeBytes = 16;
using GradeText = std::array<uint8_t, kGradeBytes>;

// Page table kinds of SortingResult.pageTableKind.
inline constexpr uint32_t kPageTableKind1 = 1;
inline constexpr uint32_t kPageTableKind2 = 2;
inline constexpr uint32_t kPageTableKind3 = 3;

struct GradeInput {
  uint32_t capacity_sectors = 0;  // the record's capacity in 512-byte sectors
  uint32_t has_grade = 0;         // SortingResult word 12
  uint16_t pages_per_block = 0;   // header 16-bit at 16
  uint16_t group0_pages = 0;      // group 0's 16-bit at 8
  uint32_t page_table_kind = 0;
  bool use_slc_1p_table = false;
  bool slc_pseudo_1p = false;
};

// Lost pages L in one byte: L below 128 as it is, then in steps of 2 up to 256, of 4 up to 512,
// and L itself (cut to a byte) above.
uint8_t CompressLostPages(uint32_t lost);

// Capacity in whole GB: MB / 1,024, one more when the first decimal digit is 6 or more.
uint32_t GradeGigabytes(uint32_t capacity_sectors);

// "ZE", the GB in two hex digits, the grade byte, the lost pages and page table kind in hex, the
// page table letter, "1" and the SLC flag; zeros after it.
GradeText MakeGradeText(const GradeInput& input);

// The flag letter at byte 11 and the line the engineer log shows for it (null for none).
uint8_t SlcFlagLetter(bool use_slc_1p_table, bool slc_pseudo_1p, const char** text);

struct CapacityInput {
  bool quick_sorting = false;  // level 5: the record counts only the run's block list
  uint32_t table_blocks = 0;
  size_t block_list_length = 0;
  bool slc_pseudo_1p = false;
};

// The capacity of one record (the 1P table's header page) in 512-byte sectors. Level 5 scales
// the header's capacity by table blocks / listed blocks (0 without a list); otherwise the used
// page groups count (the first one with slc_pseudo_1p, else the first two), and a header without
// page groups gives its own capacity.
uint32_t RecordCapacity(const uint8_t* header, const CapacityInput& input);

}  // namespace sorting::idbtwrite
