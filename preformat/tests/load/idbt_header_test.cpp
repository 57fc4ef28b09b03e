/*
 * Checks how `ParseIdbtHeader` turns a raw header page into an `IdbtDescriptor` and how
 * `GoodPageRun` finds usable pages in a page map. The headers come from `TableBlock`, so the shape
 * that wrote a page also supplies the expected values. Some tests parse sound headers of several
 * layouts and sizes; another spoils one good page in many ways and expects a refusal with a
 * fitting reason. No host takes part, as the parser works on bytes already read.
 */
#include <gtest/gtest.h>

#include <functional>

#include "formats/idbt_format.h"
#include "idbt_block_pages.h"
#include "load/idbt_header.h"
#include "platform/byte_order.h"

namespace preformat::load {
namespace {
using preformat::IdbtDescriptor;
namespace idbt = sorting::idbt;
using testing::TableBlock;
using testing::TableShape;

// What one version byte is expected to decide in the descriptor, while the rest of the shape stays
// the same.
struct LayoutCase {
  uint8_t version;
  bool older;
  uint8_t pgtPages;
  uint16_t pgt_bytes;
  bool pmt_in_idbt;
};

TEST(IdbtHeaderTest, VersionSelectsTheLayoutAndItsTables) {
  // 0x10 lies directly below 0x11 and still selects the older layout, as 0x04 does.
  const LayoutCase cases[] = {
      {0x11, false, 2, 4096, false},
      {0x12, false, 2, 4096, false},
      {0x10, true, 3, 2048, true},
      {0x04, true, 3, 2048, true},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.version);
    TableShape shape;
    shape.version = c.version;
    shape.extra_pages = 3;
    TableBlock block(shape, 42);
    IdbtDescriptor d;
    std::string reason;
    ASSERT_TRUE(ParseIdbtHeader(block.page(testing::kHeaderPage), 42, &d, &reason)) << reason;
    EXPECT_EQ(d.OlderLayout(), c.older);
    EXPECT_EQ(d.pgtPageCount, c.pgtPages);
    EXPECT_EQ(d.pgtPageLength, c.pgt_bytes);
    EXPECT_EQ(d.pmtInfoInIdbt, c.pmt_in_idbt);
    // Version 0x11 reports no further pages although the block holds three, and takes its PGT
    // pages from the two header fields.
    if (c.version == 0x11) {
      EXPECT_EQ(d.tablePageCount, 0);
      EXPECT_EQ(d.pgtPages[0], testing::kPgtPage5);
      EXPECT_EQ(d.pgtPages[1], testing::kPgtPage6);
    } else {
      ASSERT_EQ(d.tablePageCount, 3);
      EXPECT_EQ(d.tablePages[2], testing::kFirstExtraPage + 2);
    }
    // In the older layout the PGT pages are the front of the page table, so the first is page 16
    // instead of 5. The extension carries a counting pattern: byte 126 holds 0x80 + 126 = 0xFE.
    if (c.older) {
      EXPECT_EQ(d.pgtPages[0], testing::kFirstExtraPage);
      EXPECT_EQ(d.sideBuffer[0], 0x80);
      EXPECT_EQ(d.sideBuffer[126], 0x80 + 126);
      EXPECT_EQ(d.sideBuffer[128], 0);
    }
  }
}

// The values have unequal bytes so that a swapped order shows: 0x0456 read the wrong way round
// would be 0x5604.
TEST(IdbtHeaderTest, FieldsReadInTheirByteOrder) {
  TableShape shape;
  shape.total_blocks = 0x0456;
  shape.pages_per_block = 0x0180;
  shape.group0_capacity = 0x01020304;
  shape.sorting_flags = idbt::kSortingFlagBadColumn;
  TableBlock block(shape, 7);
  IdbtDescriptor d;
  // The block is built as 7 but parsed as 9, which tells the caller's address from the one in the
  // header. This call also shows that a header that parses needs no reason string.
  ASSERT_TRUE(ParseIdbtHeader(block.page(testing::kHeaderPage), 9, &d, nullptr));
  EXPECT_EQ(d.blockCount, 0x0456);
  EXPECT_EQ(d.pagesPerBlock, 0x0180);
  EXPECT_EQ(d.sectorsPerPage, 16);
  EXPECT_EQ(d.pageGroupCount, 2);
  // Capacities are little-endian on the page, unlike the 16-bit fields.
  EXPECT_EQ(d.groups[0].capacity, 0x01020304u);
  EXPECT_EQ(d.usableCapacity, 0x12345678u);
  // The page stores this address as 32 sectors; the descriptor holds 32 / 16 = page 2.
  EXPECT_EQ(d.groups[1].mappingPage, testing::kFirstMappingPage + 1);
  // The group record keeps its 16-bit words in host order: the mapping page at 4.
  EXPECT_EQ(platform::GetLe16(d.groups[1].record.data() + 4),
            (testing::kFirstMappingPage + 1) * 16);
  EXPECT_EQ(d.groups[0].record[0], 0xC0);
  EXPECT_EQ(uint16_t{d.pinf[0].block}, 20);
  EXPECT_EQ(uint16_t{d.pinf[1].block}, 21);
  EXPECT_TRUE(d.BadColumnTable());
  // The 1P header names the 2P header by page number and table pages 5 and 6 the same way; the
  // 2P header names the bad-column page in sectors.
  EXPECT_EQ(d.slcIdbtPage, testing::kSlcHeaderPage);
  EXPECT_EQ(d.pgtPages[0], testing::kPgtPage5);
  EXPECT_EQ(d.pgtPages[1], testing::kPgtPage6);
  // The second header goes through the same parser into its own descriptor, because at this layout
  // version the first header does not name the bad-column page.
  IdbtDescriptor two;
  ASSERT_TRUE(ParseIdbtHeader(block.page(testing::kSlcHeaderPage), 9, &two, nullptr));
  EXPECT_EQ(two.badColumnPage, testing::kBadColumnPage);
  // The table block comes from the caller's address table, not from the header (which says 7).
  EXPECT_EQ(d.idbtBlock, 9);
  EXPECT_EQ(d.slcIdbtBlock, 9);
  // Unlike the two above, this block is read from the header; 3 is the shape's default.
  EXPECT_EQ(d.secondDefectBlock, 3);
}

// `damage` edits a copy of a good header in place, and `reason` is a fragment that the refusal's
// text must contain.
struct RefusalCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* reason;
};

// Flash of 16 KiB and 32 KiB pages: the page data buffer is page size x planes, so the header of
// such a chip is read like any other.
TEST(IdbtHeaderTest, PagesUpTo32KibAreAccepted) {
  for (uint8_t sectors : {uint8_t{32}, uint8_t{64}}) {
    SCOPED_TRACE(sectors);
    TableShape shape;
    TableBlock block(shape, 42);
    std::vector<uint8_t> page(block.page(testing::kHeaderPage).begin(),
                              block.page(testing::kHeaderPage).end());
    // Only the sector count changes. The sector addresses in the header remain those written for
    // 16 sectors per page, so the test checks the page size and no page numbers.
    page[idbt::kSectorsPerPage] = sectors;
    IdbtDescriptor d;
    std::string reason;
    ASSERT_TRUE(ParseIdbtHeader(page, 42, &d, &reason)) << reason;
    EXPECT_EQ(d.PageBytes(), size_t{sectors} * 512);
  }
}

TEST(IdbtHeaderTest, CountsAndOffsetsFromTheFlashAreBoundedByThePage) {
  // Points at a field inside the record of group `g`; the records lie `kPageGroupBytes` apart.
  auto group = [](std::vector<uint8_t>& p, size_t g, size_t field) {
    return &p[idbt::kPageGroups + idbt::kPageGroupBytes * g + field];
  };
  // Many values sit just past a limit: 5 groups after 4, 65 sectors after 64, 16,385 blocks after
  // 16,384. A block map at 4,000 needs 128 bytes for 1,024 blocks and would end at 4,128 on a
  // 4,096-byte page. The mapping page is written in sectors, so 256 * 16 means page 256, the first
  // one past a block of 256 pages.
  const RefusalCase cases[] = {
      {"no signature", [](auto& p) { p[0] = 'X'; }, "IDBT"},
      {"short page", [](auto& p) { p.resize(4095); }, "4095 bytes"},
      {"no page groups", [](auto& p) { p[idbt::kPageGroupsInUse] = 0; }, "page-group count 0"},
      {"five page groups", [](auto& p) { p[idbt::kPageGroupsInUse] = 5; }, "page-group count 5"},
      {"255 page groups", [](auto& p) { p[idbt::kPageGroupsInUse] = 255; }, "page-group count 255"},
      {"no sectors", [](auto& p) { p[idbt::kSectorsPerPage] = 0; }, "sectors per page 0"},
      {"a page past 32 KiB", [](auto& p) { p[idbt::kSectorsPerPage] = 65; }, "sectors per page 65"},
      {"no blocks", [](auto& p) { platform::PutBe16(&p[idbt::kTotalBlocks], 0); },
       "total blocks 0"},
      {"too many blocks", [](auto& p) { platform::PutBe16(&p[idbt::kTotalBlocks], 16385); },
       "total blocks 16385"},
      {"no pages", [](auto& p) { platform::PutBe16(&p[idbt::kPagesPerBlock], 0); },
       "pages per block 0"},
      {"sector map past the page",
       [&](auto& p) { platform::PutBe16(group(p, 1, idbt::kGroupSectorByteCount), 4000); },
       "group 1"},
      {"block map past the page",
       [&](auto& p) { platform::PutBe16(group(p, 0, idbt::kGroupBlockTableOffset), 4000); },
       "group 0"},
      {"group table of no sectors",
       [&](auto& p) { *group(p, 1, idbt::kGroupSectorsPerTablePage) = 0; }, "no sectors"},
      {"mapping page past the block",
       [&](auto& p) { platform::PutBe16(group(p, 1, idbt::kGroupMappingPage), 256 * 16); },
       "mapping page 256"},
      {"PGT page past the block",
       [](auto& p) { platform::PutBe16(&p[idbt::kTablePage6Address], 300); }, "PGT page 300"},
      {"further maps past the header",
       [](auto& p) {
         // The default shape has version 0x11, which carries no such count, so the version has to
         // change along with it.
         p[idbt::kLayoutVersion] = 0x12;
         p[kExtraMapCount] = kMaxExtraMaps + 1;
       },
       "further mapping page count"},
      {"older layout without pages",
       [](auto& p) {
         p[idbt::kLayoutVersion] = 0x01;
         p[kOlderPageCount] = 0;
       },
       "older table page count 0"},
      {"older layout page table into its extension",
       [](auto& p) {
         p[idbt::kLayoutVersion] = 0x01;
         p[kOlderPageCount] = kMaxOlderPages + 1;
       },
       "older table page count"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableBlock block(TableShape{}, 10);
    std::vector<uint8_t> page = block.page(testing::kHeaderPage);
    c.damage(page);
    IdbtDescriptor d;
    // A marker to prove that a refused header writes nothing into the caller's descriptor, not
    // even the fields that precede the bad one.
    d.layoutVersion = 0x77;
    std::string reason;
    EXPECT_FALSE(ParseIdbtHeader(page, 10, &d, &reason));
    // Matching the reason makes sure that the intended check refused the page and not some other
    // one.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(d.layoutVersion, 0x77);  // left untouched
  }
}

// Holds several upper limits at once, with the maps filling the page exactly: a sector map of
// 1,920 bytes and a page map of 1,024 / 8 = 128 put the block map at 2,048, and its 16,384 / 8 =
// 2,048 bytes end at 4,096.
TEST(IdbtHeaderTest, FourGroupsAndTheWidestTablesAreAccepted) {
  TableShape shape;
  shape.groups = 4;
  shape.total_blocks = 16384;
  shape.pages_per_block = 1024;
  shape.sector_map_bytes = 4096 - 2048 - 128;  // page map and block map end on the last byte
  TableBlock block(shape, 10);
  IdbtDescriptor d;
  std::string reason;
  ASSERT_TRUE(ParseIdbtHeader(block.page(testing::kHeaderPage), 10, &d, &reason)) << reason;
  EXPECT_EQ(d.pageGroupCount, 4);
  EXPECT_EQ(d.groups[3].blockMapOffset + 2048, 4096);
  EXPECT_EQ(d.groups[3].mappingPage, testing::kFirstMappingPage + 3);
}

// A clear bit is a good page, counted from the lowest bit of each byte. In {0x03, 0x10} pages 0
// and 1 are bad and so is page 12, which gives a first page of 2 and a run of 10. A map without a
// good page gives 0 for both.
TEST(IdbtHeaderTest, GoodPageRunStartsAtTheFirstClearBit) {
  struct Case {
    std::vector<uint8_t> map;
    uint16_t pages, first, run;
  };
  const Case cases[] = {
      {{0x00, 0x00}, 16, 0, 16},
      {{0x03, 0x00}, 16, 2, 14},
      {{0x03, 0x10}, 16, 2, 10},
      {{0xFF, 0xFF}, 16, 0, 0},
      {{0xFF, 0x00}, 12, 8, 4},  // bits past the page count are not
                                 // pages
      {{0x00}, 200, 0, 8},       // never past the map
  };
  for (const Case& c : cases) {
    // Starting at 99 shows that both outputs are written even when the result is 0.
    uint16_t first = 99, run = 99;
    GoodPageRun(c.map, c.pages, &first, &run);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(run, c.run);
  }
}

}  // namespace
}  // namespace preformat::load
