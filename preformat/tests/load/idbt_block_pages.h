#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "badcolumn/bct_page.h"

// The pages of one CE's initial bad-block table block as the sorting engine lays them out: the
// 1P table (header page, a mapping page per page group, two PGT pages), the 2P table after it
// (the SLC table of a TLC build) and the bad-column page; headers written with the engine's own
// format definitions and checksum.
namespace preformat::load::testing {

// Page numbers inside the table block.
inline constexpr uint16_t kHeaderPage = 0;
inline constexpr uint16_t kFirstMappingPage = 1;
inline constexpr uint16_t kPgtPage5 = 5;
inline constexpr uint16_t kPgtPage6 = 6;
inline constexpr uint16_t kSlcHeaderPage = 7;
inline constexpr uint16_t kSlcFirstMappingPage = 8;
inline constexpr uint16_t kBadColumnPage = 14;
inline constexpr uint16_t kFirstExtraPage = 16;

struct TableShape {
  uint8_t version = 0x11;
  uint16_t total_blocks = 1024;
  uint16_t pages_per_block = 256;
  uint8_t sectors_per_page = 16;
  uint8_t groups = 2;
  uint8_t sorting_flags = 0;
  uint8_t sorting_mode = 0;
  uint16_t second_table_block = 3;
  uint16_t sector_map_bytes = 16;
  std::vector<uint16_t> bad_blocks;
  // Per group: pages marked bad in its page map.
  std::vector<std::vector<uint16_t>> bad_pages;
  uint32_t group0_capacity = 0x00A1B2C3;
  uint8_t extra_pages = 0;  // version 0x12: further mapping pages; older layout: its page run
  // The blocks the SLC table's block maps give to SLC use; empty: every block the maps leave
  // clear (all but one per group).
  std::vector<uint16_t> slc_blocks;
};

// One bad-column list of a BCT page: per die and plane, in order.
struct ColumnList {
  std::vector<uint16_t> columns;
};

class TableBlock {
 public:
  explicit TableBlock(const TableShape& shape, uint16_t block = 10);

  // Adds the bad-column page the sorting engine writes for one die: a list per plane.
  void AddBadColumnPage(const sorting::BctPlaneLists& planes);
  // Adds a hand-made bad-column page of `dies` x `planes` lists (a layout the engine never writes).
  void AddBadColumnPage(uint8_t dies, uint8_t planes, const std::vector<ColumnList>& lists);

  const TableShape& shape() const { return shape_; }
  uint16_t block() const { return block_; }
  std::map<uint16_t, std::vector<uint8_t>>& pages() { return pages_; }
  std::vector<uint8_t>& page(uint16_t p) { return pages_[p]; }

 private:
  std::vector<uint8_t> Header(uint16_t first_mapping_page, uint16_t pgt_first,
                              bool two_plane) const;
  std::vector<uint8_t> MappingPage(size_t group) const;
  std::vector<uint8_t> SlcMappingPage(size_t group) const;

  TableShape shape_;
  uint16_t block_;
  std::map<uint16_t, std::vector<uint8_t>> pages_;
};

// The bad-column page of one die as the sorting engine's own writer makes it (its version byte 1
// is the die count the loader reads); empty when the lists do not fit a page.
std::vector<uint8_t> EngineBadColumnPage(const sorting::BctPlaneLists& planes);

// Hand-made, only for pages of several dies, which the engine's writer never makes: "_BCT", its
// length, `dies` x `planes` lists, and the check byte that makes bytes 0 to L add up to 0.
std::vector<uint8_t> BadColumnPageBytes(uint8_t dies, uint8_t planes,
                                        const std::vector<ColumnList>& lists);

}  // namespace preformat::load::testing
