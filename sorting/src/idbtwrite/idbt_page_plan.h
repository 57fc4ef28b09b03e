#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Which page of a table block carries what: the table pages at the places the table header
// names, dummy pages on the lower pages of the flash's page pairs, fill or nothing elsewhere.
namespace sorting::idbtwrite {

enum class PageKind : uint8_t { kLeave = 0, kDummy = 1, kTable = 2, kFillFF = 3 };

struct PlannedPage {
  PageKind kind = PageKind::kLeave;
  const uint8_t* data = nullptr;  // a table page: 4,096 bytes of the image
  uint32_t length = 0;            // the bytes that must read back equal
  int table_page = -1;            // which table page (0-14) for the log
};

struct PagePlanInput {
  uint16_t pages_per_block = 0;
  uint16_t sectors_per_page = 0;  // page size / 512
  bool fill_ff = false;           // idbtFill bit 1
  bool dummy_lower_pages = true;  // false with page table kind 2
  int flash_type = 0;             // the page-pairing rule
  bool tlc = false;
  bool with_bad_column_page = false;  // the unit has a BCT page at image offset 0xE000
};

struct PagePlan {
  std::vector<PlannedPage> pages;  // one entry per page of the block
  uint32_t sector_count = 0;       // sectors of each table page that are written and compared
  std::vector<std::string> lines;  // "  Index:%d IDBT Page:%d" for the engineer log
  std::string failure;             // why the image cannot be placed; empty when it can
};

// The plan for the image (idbt::kImageBytes). Table pages that fall outside the block or onto a
// page another table page took fail the plan (`failure`), so that no table page is ever lost.
PagePlan MakePagePlan(const uint8_t* image, const PagePlanInput& input);

}  // namespace sorting::idbtwrite
