/*
 * Plans what each page of one table block will carry, without touching the flash. Each page starts
 * as fill or untouched, the lower pages of the pairs may then become dummies, and the table pages
 * named by the two headers are laid over both. The order matters: a table page may replace a dummy
 * or fill page, but never another table page. The planned pages point into `image`, which must
 * therefore outlive the plan.
 */
#include "idbtwrite/idbt_page_plan.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "formats/idbt_format.h"
#include "pairing/paired_page_map.h"
#include "platform/byte_order.h"

namespace sorting::idbtwrite {

namespace {

constexpr uint32_t kMaxTableSectors = 8;
constexpr size_t kGroupSectorsByte =
    idbt::kPageGroups + idbt::kGroupSectorsPerTablePage;  // byte 54: group 0's sectors
constexpr uint16_t kNoPage = 0xFFFF;
constexpr int kTablePagesPerTable = 7;
constexpr int kBadColumnTablePage = 2 * kTablePagesPerTable;

struct TablePage {
  int number;  // 0-6 the 1P table, 7-13 the 2P table, 14 the bad-column page
  uint32_t address;
  const uint8_t* data;
};

// Page addresses in sectors become page indexes.
uint32_t PageOfSectors(uint16_t sectors, uint16_t sectors_per_page) {
  // kNoPage is passed on undivided so that the range check rejects it; divided by 32 it would turn
  // into the plausible page 2,047. An address of 64 sectors at 32 per page gives page 2.
  return sectors == kNoPage ? kNoPage : sectors / sectors_per_page;
}

// `header_page` is the header's page index in the block.
void AddTable(const uint8_t* table, int first, uint32_t header_page, const PagePlanInput& input,
              std::vector<TablePage>* pages) {
  pages->push_back({first, header_page, table});
  // Only the page groups the table uses have mapping pages.
  const uint32_t groups = std::min<uint32_t>(table[idbt::kPageGroupsInUse],
                                             static_cast<uint32_t>(idbt::kPageGroupCount));
  for (uint32_t g = 0; g < groups; ++g) {
    const uint16_t address = platform::GetBe16(table + idbt::kPageGroups +
                                               idbt::kPageGroupBytes * g + idbt::kGroupMappingPage);
    // Mapping page g is numbered and stored right after the header, as table page 1 + g, even
    // though its place in the block comes from the group's record.
    pages->push_back({first + 1 + static_cast<int>(g),
                      PageOfSectors(address, input.sectors_per_page),
                      table + idbt::kPageBytes * (1 + g)});
  }
  const size_t fields[] = {idbt::kTablePage5Address, idbt::kTablePage6Address};
  for (int k = 0; k < 2; ++k) {
    pages->push_back(
        {first + 5 + k, platform::GetBe16(table + fields[k]), table + idbt::kPageBytes * (5 + k)});
  }
}

}  // namespace

PagePlan MakePagePlan(const uint8_t* image, const PagePlanInput& input) {
  PagePlan plan;
  const uint16_t pages = input.pages_per_block;
  plan.pages.assign(pages, PlannedPage{input.fill_ff ? PageKind::kFillFF : PageKind::kLeave});
  if (input.dummy_lower_pages) {
    const CPairedPageMap map(input.flash_type);
    // On TLC the pairing map is asked about a third of the pages, rounded up: 256 pages give 86.
    // Only those first pages can become dummies.
    const int span = input.tlc ? (pages + 2) / 3 : pages;
    // Preset to ones because a clear bit marks a dummy page below; a bit the map does not touch
    // makes no dummy.
    std::vector<uint8_t> bitmap((static_cast<size_t>(span) + 7) / 8, 0xFF);
    int written = 0;
    if (span > 0 && map.GetLowerPageBitmap(bitmap.data(), span, &written) != 0) {
      for (int p = 0; p < span; ++p) {
        if ((bitmap[p / 8] >> (p % 8) & 1) == 0) plan.pages[p].kind = PageKind::kDummy;
      }
    }
  }
  // Has to come before the first AddTable call, since PageOfSectors divides by this value.
  if (input.sectors_per_page == 0) {
    plan.failure = "page size below one sector";
    return plan;
  }
  plan.sector_count = std::min<uint32_t>(kMaxTableSectors, image[kGroupSectorsByte]);
  // A table without page groups names no sector count: its pages go whole.
  if (plan.sector_count == 0) plan.sector_count = kMaxTableSectors;

  std::vector<TablePage> table_pages;
  const uint8_t* one = image;
  const uint8_t* two = image + idbt::kTable2pOffset;
  // The 1P header's place is in sectors; the 2P header's is a page number, like pages 5 and 6.
  AddTable(one, 0,
           PageOfSectors(platform::GetBe16(one + idbt::kHeaderPageAddress), input.sectors_per_page),
           input, &table_pages);
  // The 2P header's own place is read from the 1P header, whereas the bad-column page's place
  // below comes from the 2P one.
  AddTable(two, kTablePagesPerTable, platform::GetBe16(one + idbt::k2pHeaderPageAddress), input,
           &table_pages);
  if (input.with_bad_column_page) {
    table_pages.push_back(
        {kBadColumnTablePage,
         PageOfSectors(platform::GetBe16(two + idbt::kPlacements), input.sectors_per_page),
         image + idbt::kBadColumnOffset});
  }
  for (const TablePage& page : table_pages) {
    // This also catches kNoPage, because a 16-bit page count is at most 65,535, and it keeps the
    // index below within `plan.pages`.
    if (page.address >= pages) {
      char text[96];
      std::snprintf(text, sizeof text, "table page %d at page %u, outside the block's %u pages",
                    page.number, page.address, unsigned{pages});
      // The pages planned so far stay in the plan, so a caller must look at `failure` before using
      // them.
      plan.failure = text;
      return plan;
    }
    PlannedPage& entry = plan.pages[page.address];
    if (entry.kind == PageKind::kTable) {
      char text[96];
      std::snprintf(text, sizeof text, "table pages %d and %d both at page %u", entry.table_page,
                    page.number, page.address);
      plan.failure = text;
      return plan;
    }
    // The length follows the sector count: 4 sectors give 2,048 bytes to compare, the cap of 8
    // gives the full 4,096.
    entry = PlannedPage{PageKind::kTable, page.data, plan.sector_count * 512, page.number};
    char line[64];
    std::snprintf(line, sizeof line, "  Index:%d IDBT Page:%u", page.number, page.address);
    plan.lines.push_back(line);
  }
  return plan;
}

}  // namespace sorting::idbtwrite
