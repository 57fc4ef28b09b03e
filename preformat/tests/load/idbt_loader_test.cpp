/*
 * Runs `LoadInitialTables` as a whole against `FakeLoadHost` and checks the requests it makes, the
 * tables and state bytes it fills, and the code and messages it leaves on failure. A test shapes
 * the table blocks, calls `Setup`, then damages pages, refuses reads or sets options, and calls
 * `Load`. `Setup` renews only the CEs, their addresses, the basic inputs and the state, so tests
 * that loop over cases also replace the host and, where leftovers would matter, the tables and the
 * input.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine/idbt_format.h"
#include "fake_load_host.h"
#include "load/idbt_loader.h"
#include "platform/byte_order.h"

namespace preformat::load {
namespace {
namespace idbt = sorting::idbt;
using testing::FakeLoadHost;
using testing::TableBlock;
using testing::TableShape;

// Holds everything one load takes and fills, so that a test can change any of it between `Setup`
// and `Load`.
class IdbtLoaderTest : public ::testing::Test {
 public:
  // `ces` CEs on `channels` channels; CE n's table is in block 10 + n, its address byte 0xA0 + n.
  void Setup(unsigned ces, uint8_t channels, const TableShape& shape) {
    input.channels = channels;
    input.ces = static_cast<uint8_t>(ces);
    input.page_size = 8192;
    host.ces.clear();
    for (unsigned n = 0; n < ces; ++n) {
      host.ces.emplace_back(shape, static_cast<uint16_t>(10 + n));
      input.addresses[n] = {static_cast<uint16_t>(10 + n), testing::kHeaderPage,
                            static_cast<uint8_t>(0xA0 + n)};
    }
    // The 0xEE fill tells bytes the load wrote from bytes it left alone; the spare-column check
    // without ECC setup relies on it.
    state.fill(0xEE);
  }
  bool Load() { return LoadInitialTables(input, host, &tables, state, &result); }

  LoadInput input;
  FakeLoadHost host;
  LoadedTables tables;
  std::array<uint8_t, kStateBytes> state{};
  LoadResult result;
};

// Four CEs on two channels separate channel from bank: CE 1 is channel 1, bank 0, and CE 2 is
// channel 0, bank 1. A swap of the two would pass unnoticed with fewer CEs.
TEST_F(IdbtLoaderTest, ReadsEveryCeThroughTheDefectTablePath) {
  TableShape shape;
  shape.bad_blocks = {5, 700};
  shape.bad_pages = {{0, 1}, {}};
  Setup(4, 2, shape);
  ASSERT_TRUE(Load()) << result.code;
  EXPECT_EQ(result.code, 0u);
  ASSERT_EQ(tables.ces.size(), 4u);

  // Every request of CE n goes to channel n mod 2, bank n / 2, with the CE's address byte; the
  // header and PGT pages in mode 0x18, the block-mapping pages in 0x19.
  for (const testing::ReadRecord& r : host.reads) {
    SCOPED_TRACE(::testing::Message() << "CE " << r.ce << " page " << r.page);
    EXPECT_EQ(r.channel, r.ce % 2);
    EXPECT_EQ(r.bank, r.ce / 2);
    EXPECT_EQ(r.block, 10 + r.ce);
    EXPECT_EQ(r.address_byte, 0xA0 + r.ce);
    const bool mapping =
        r.page == testing::kFirstMappingPage || r.page == testing::kFirstMappingPage + 1;
    EXPECT_EQ(r.mode, mapping ? kModeBlockMapping : kModeDefectTable);
    EXPECT_EQ(r.bytes, mapping ? 4096u : 4096u);
  }
  EXPECT_EQ(host.ReadsOf(testing::kHeaderPage), 4u);
  EXPECT_EQ(host.ReadsOf(testing::kPgtPage6), 4u);
  // Group 1 is read for every CE before group 0.
  EXPECT_EQ(host.reads[4].page, testing::kFirstMappingPage + 1);
  // Reads 0 to 3 are the four headers and 4 to 7 the group 1 pages, so read 8 is the first of
  // group 0.
  EXPECT_EQ(host.reads[8].page, testing::kFirstMappingPage);

  const CeTables& ce3 = tables.ces[3];
  EXPECT_EQ(ce3.bitmap.size(), kBitmapBytes);
  // The page is asked through the format's own helper, the loaded bitmap bit by bit: block 700 is
  // bit 4 of byte 87, block 5 is bit 5 of byte 0.
  EXPECT_TRUE(idbt::BlockMarked(host.ces[3].page(0).data(), 700));
  EXPECT_EQ(ce3.bitmap[700 / 8], 1u << (700 % 8));
  EXPECT_EQ(ce3.bitmap[0], 1u << 5);
  EXPECT_TRUE(std::equal(ce3.header.begin(), ce3.header.end(), host.ces[3].page(0).begin()));
  EXPECT_EQ(ce3.mapping[1][0], 0x51);  // group 1's sector map
  // Pages 0 and 1 of group 0 are marked bad, which leaves a run of 256 - 2 = 254 from page 2.
  // Group 1 has no bad pages and starts at 0.
  EXPECT_EQ(ce3.descriptor.groups[0].first_good_page, 2);
  EXPECT_EQ(ce3.descriptor.groups[0].good_page_run, 254);
  EXPECT_EQ(ce3.descriptor.groups[1].first_good_page, 0);
  EXPECT_TRUE(ce3.slc_area.empty());  // the current layout needs no SLC table area

  // The table block (13: odd, high nibble) and the second table block (3: odd) are marked in the
  // PGT, the rest of the page read as it stands.
  const std::vector<uint8_t>& pgt5 = host.ces[3].page(testing::kPgtPage5);
  ASSERT_EQ(ce3.pgt.size(), 2 * kPgtSlotBytes);
  // Each PGT byte covers two blocks. Block 13 is the high half of byte 6, where page 5 holds 0x56,
  // so the marked byte becomes 0xF6.
  EXPECT_EQ(ce3.pgt[13 / 2], pgt5[6] | 0xF0);
  EXPECT_EQ(ce3.pgt[3 / 2], pgt5[1] | 0xF0);
  // Byte 2 covers blocks 4 and 5, neither of them a table block, so it stays as read.
  EXPECT_EQ(ce3.pgt[2], pgt5[2]);
  // The second PGT page starts at its own slot, whatever number of bytes was read for the first.
  EXPECT_EQ(ce3.pgt[kPgtSlotBytes + 9], host.ces[3].page(testing::kPgtPage6)[9]);
  const std::vector<uint8_t>& pgt_ce0 = host.ces[0].page(testing::kPgtPage5);
  EXPECT_EQ(tables.ces[0].pgt[5], pgt_ce0[5] | 0x0F);  // block 10: even, low nibble

  // The state: information blocks of CE 0 in host order, two page groups.
  EXPECT_EQ(state[kStateInfoBlocks], 0);
  EXPECT_EQ(platform::GetLe16(&state[kStateInfoBlocks + 1]), 20);
  // The second record follows 6 bytes after the first, again with one device byte ahead of the
  // block number.
  EXPECT_EQ(platform::GetLe16(&state[kStateInfoBlocks + 6 + 1]), 21);
  EXPECT_EQ(state[kStatePageGroups], 2);
  EXPECT_EQ(tables.page_groups, 2);
  EXPECT_EQ(tables.interleave, 1);
  EXPECT_EQ(state[kStateGroupRecords + kStateStartSpareColumn], 0xEE);  // no ECC configured
}

// Each case spoils one step of a load over two CEs that would otherwise succeed. The code tells
// the failing stage, while the message tells causes within a stage apart, such as an unreadable
// header from one without a signature.
TEST_F(IdbtLoaderTest, EachFailureLeavesItsOwnCodeAndMessage) {
  struct Case {
    const char* name;
    std::function<void(IdbtLoaderTest&)> arrange;
    uint32_t code;
    const char* message;
  };
  const Case cases[] = {
      {"header unreadable",
       [](auto& t) {
         // CE 0 stays readable, so this also shows that a later CE's failure ends the load.
         t.host.failing_reads.insert({1, testing::kHeaderPage});
       },
       kCodeIdbt, "< Failed > - Read 1pIDBT failed"},
      {"no signature", [](auto& t) { t.host.ces[1].page(testing::kHeaderPage)[0] = 'X'; },
       kCodeIdbt, "< Failed > - Check 1pIDBT signature failed"},
      {"page-group count 0 from the flash",
       [](auto& t) { t.host.ces[0].page(testing::kHeaderPage)[idbt::kPageGroupsInUse] = 0; },
       kCodeIdbt, "page-group count 0"},
      {"block-mapping page unreadable",
       [](auto& t) {
         t.host.failing_reads.insert({1, testing::kFirstMappingPage});
       },
       kCodeBlockMapping, "< Failed > - Read BMT failed"},
      {"PGT unreadable",
       [](auto& t) {
         t.host.failing_reads.insert({0, testing::kPgtPage6});
       },
       kCodePgt, "< Failed > - Read PGT failed"},
      {"SLC header unreadable",
       [](auto& t) {
         // Both options are switched on so that the load goes on to the SLC tables.
         t.input.is_tlc = t.input.multi_page_group = true;
         t.host.failing_reads.insert({1, testing::kSlcHeaderPage});
       },
       kCodeSlcTables, "< Failed > - Read Slc IDBT failed"},
      {"SLC header without signature",
       [](auto& t) {
         t.input.is_tlc = t.input.multi_page_group = true;
         t.host.ces[0].page(testing::kSlcHeaderPage)[1] = 0;
       },
       kCodeSlcTables, "< Failed > - Check SLC IDBT signature failed"},
      {"SLC mapping page unreadable",
       [](auto& t) {
         t.input.is_tlc = t.input.multi_page_group = true;
         t.host.failing_reads.insert({0, testing::kSlcFirstMappingPage});
       },
       kCodeSlcTables, "< Failed > - Read SLC BMT failed"},
      {"bad-column page unreadable",
       [](auto& t) {
         // The flag is set in CE 0's header alone, yet the refused page belongs to CE 1: the first
         // CE's flag is enough to have the page read on the others. CE 0 has no such page stored,
         // so its read succeeds with erased bytes.
         t.host.ces[0].page(testing::kHeaderPage)[idbt::kSortingFlags] =
             idbt::kSortingFlagBadColumn;
         t.host.failing_reads.insert({1, testing::kBadColumnPage});
       },
       kCodeBadColumns, "< Failed > - Read bad column table failed"},
      {"bad-column count past the page",
       [](auto& t) {
         t.host.ces[0].page(testing::kHeaderPage)[idbt::kSortingFlags] =
             idbt::kSortingFlagBadColumn;
         t.host.ces[0].AddBadColumnPage(1, 1, {{{1, 2}}});
         // Byte 8 is the count word of the first list. A count of 5,000 would need 10,000 bytes of
         // columns, far more than the page holds.
         platform::PutBe16(&t.host.ces[0].page(testing::kBadColumnPage)[8], 5000);
       },
       kCodeBadColumns, "runs past the page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh objects keep one case's refused reads, options and log lines out of the next.
    // `arrange` has to run after `Setup`, because it edits the table blocks that `Setup` builds.
    host = FakeLoadHost{};
    tables = LoadedTables{};
    input = LoadInput{};
    Setup(2, 1, TableShape{});
    c.arrange(*this);
    EXPECT_FALSE(Load());
    EXPECT_EQ(result.code, c.code);
    EXPECT_TRUE(host.Logged(c.message));
  }
}

// The logged address is the one requested, block 10 and page 0 from `Setup`. The fragments include
// the padding that lines the numbers up at two digits.
TEST_F(IdbtLoaderTest, UnreadableHeaderNamesItsAddressInEngineerMode) {
  Setup(1, 1, TableShape{});
  host.engineer = true;
  host.failing_reads.insert({0, testing::kHeaderPage});
  EXPECT_FALSE(Load());
  EXPECT_TRUE(host.Logged("IDBT Block \t= 10"));
  EXPECT_TRUE(host.Logged("IDBT Page  \t=  0"));
}

// In these cases the count is the largest in any CE's table, capped at two: {1, 2} and {4, 3} both
// give 2. The one-group option does not lower it when a table holds two groups. SLC-only mode does
// bring it to 1 and tells the caller to clear its multi-page-group setting.
TEST_F(IdbtLoaderTest, PageGroupCountFollowsTheTablesAndTheOptions) {
  struct Case {
    const char* name;
    std::vector<uint8_t> groups;  // per CE
    bool force_one_pg;
    uint8_t mode;
    uint8_t expected;
    bool clears_multi_page_group;
  };
  const Case cases[] = {
      {"one group on every CE", {1, 1}, false, 0, 1, false},
      {"a CE with two groups keeps two", {1, 2}, false, 0, 2, false},
      {"capped at two", {4, 3}, false, 0, 2, false},
      {"one group forced, but a table holds two", {2, 2}, true, 0, 2, false},
      {"one group forced on single-group tables", {1, 1}, true, 0, 1, false},
      {"SLC only", {2, 2}, false, kSlcOnlyMode, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = FakeLoadHost{};
    tables = LoadedTables{};
    input = LoadInput{};
    TableShape shape;
    shape.sorting_mode = c.mode;
    Setup(2, 2, shape);
    // The group count is changed in a finished header, so the checksum has to be set again.
    for (size_t n = 0; n < c.groups.size(); ++n) {
      std::vector<uint8_t>& page = host.ces[n].page(testing::kHeaderPage);
      page[idbt::kPageGroupsInUse] = c.groups[n];
      idbt::SetChecksum(page.data());
      // The shape stored mapping pages for two groups only. A count of 4 also needs pages 3 and 4,
      // which would otherwise be served as erased, so each group gets a copy of the first group's
      // page.
      for (uint8_t g = 0; g < c.groups[n]; ++g)
        host.ces[n].page(static_cast<uint16_t>(testing::kFirstMappingPage + g)) =
            host.ces[n].page(testing::kFirstMappingPage);
    }
    input.force_one_pg = c.force_one_pg;
    // Switched on in every case, so that the request to clear it is seen to depend on the sorting
    // mode alone.
    input.multi_page_group = true;
    ASSERT_TRUE(Load()) << result.code;
    EXPECT_EQ(state[kStatePageGroups], c.expected);
    EXPECT_EQ(result.clear_multi_page_group, c.clears_multi_page_group);
    EXPECT_EQ(host.Logged("[ Slc only mode-Enable ]"), c.clears_multi_page_group);
  }
}

// The area takes one 8,192-byte page for each page the header lists, so three pages make 24,576
// bytes. The version does not decide this by itself: 0x12 with an empty list gets no area, just
// like 0x11.
TEST_F(IdbtLoaderTest, LayoutsTakeTheirOwnTablePagesAndOnlyTheAreaTheyNeed) {
  struct Case {
    uint8_t version;
    uint8_t extra_pages;
    size_t area_bytes;
    uint8_t extra_mode;
    uint16_t pgt_bytes;
  };
  const Case cases[] = {
      {0x11, 0, 0, 0, 4096},
      {0x12, 3, 3 * 8192, kModeBlockMapping, 4096},
      {0x12, 0, 0, 0, 4096},
      {0x0F, 2, 2 * 8192, kModeDefectTable, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    host = FakeLoadHost{};
    tables = LoadedTables{};
    TableShape shape;
    shape.version = c.version;
    shape.extra_pages = c.extra_pages;
    Setup(2, 1, shape);
    ASSERT_TRUE(Load()) << result.code << " " << (host.lines.empty() ? "" : host.lines.back());
    for (unsigned n = 0; n < 2; ++n) {
      const CeTables& ce = tables.ces[n];
      EXPECT_EQ(ce.slc_area.size(), c.area_bytes);
      for (uint8_t i = 0; i < c.extra_pages; ++i) {
        // Every extra page has a single fill value, so checking the first and last byte of a slot
        // shows that the whole page landed there and did not spill into its neighbour.
        EXPECT_EQ(ce.slc_area[8192 * i], 0xE0 + i);
        EXPECT_EQ(ce.slc_area[8192 * i + 8191], 0xE0 + i);
      }
    }
    // Each listed page is read whole once per CE (the older layout's PGT reads come on top).
    size_t whole_reads = 0;
    for (const testing::ReadRecord& r : host.reads) {
      if (r.page < testing::kFirstExtraPage || r.bytes != 8192) continue;
      EXPECT_EQ(r.mode, c.extra_mode);
      ++whole_reads;
    }
    EXPECT_EQ(whole_reads, 2u * c.extra_pages);
    if (c.version == 0x0F) {
      // The older layout keeps its page maps (four, of (pages + 7) / 8 bytes) and its PGT pages
      // are the front of its page table, read 2,048 bytes each.
      EXPECT_EQ(tables.ces[0].page_map.size(), 32u * 4);
      EXPECT_EQ(host.ReadsOf(testing::kPgtPage5), 0u);
      EXPECT_EQ(tables.ces[0].pgt[0], 0xE0);
      EXPECT_EQ(tables.ces[0].pgt[2047], 0xE0);
      // The 2,048 bytes read fill only the front of the slot; the rest stays 0xFF, as on an erased
      // page.
      EXPECT_EQ(tables.ces[0].pgt[2048], 0xFF);
    } else {
      EXPECT_TRUE(tables.ces[0].page_map.empty());
      EXPECT_EQ(host.ReadsOf(testing::kPgtPage5), 2u);
    }
    EXPECT_EQ(tables.ces[0].descriptor.pgt_page_bytes, c.pgt_bytes);
  }
}

// The first listed page reads well and the second is refused. The failure is reported under the
// header's code, not the PGT's, because these pages are loaded as part of the table itself.
TEST_F(IdbtLoaderTest, OlderLayoutTablePageUnreadableFailsTheLoad) {
  TableShape shape;
  shape.version = 0x0F;
  shape.extra_pages = 2;
  Setup(1, 1, shape);
  host.failing_reads.insert({0, testing::kFirstExtraPage + 1});
  EXPECT_FALSE(Load());
  EXPECT_EQ(result.code, kCodeIdbt);
  EXPECT_TRUE(host.Logged("LoadTableV104 fail:"));
}

// Four lists of 2, 0, 3 and 1 columns lead to three host calls, since the empty one is skipped.
// With the 40 spare columns the fake host hands out for each 1,024-byte unit, the spare area of an
// 8,192-byte page starts at 8,192 + 8 x 40 = 8,512.
TEST_F(IdbtLoaderTest, BadColumnListsGoToTheHostAndSetTheEccLayout) {
  TableShape shape;
  shape.sorting_flags = idbt::kSortingFlagBadColumn;
  Setup(2, 2, shape);
  input.is_tlc = true;
  host.supervisor = true;
  // The repeated column 5 makes the loader log the pair, but the list still goes to the host
  // unchanged.
  host.ces[0].AddBadColumnPage(1, 2, {{{5, 5}}, {}});
  host.ces[1].AddBadColumnPage(1, 2, {{{1, 2, 3}}, {{0x0102}}});
  ASSERT_TRUE(Load()) << result.code;

  // Lists with columns only, each as stored from its count word, to the CE's channel and bank.
  ASSERT_EQ(host.bad_columns.size(), 3u);
  EXPECT_EQ(host.bad_columns[0].channel, 0);
  EXPECT_EQ(host.bad_columns[0].words, (std::vector<uint8_t>{0, 2, 0, 5, 0, 5}));
  EXPECT_EQ(host.bad_columns[1].channel, 1);
  EXPECT_EQ(host.bad_columns[1].bank, 0);
  EXPECT_EQ(host.bad_columns[1].plane, 0);
  EXPECT_EQ(host.bad_columns[2].plane, 1);
  EXPECT_EQ(host.bad_columns[2].words, (std::vector<uint8_t>{0, 1, 0x01, 0x02}));
  EXPECT_TRUE(host.Logged("Bad columns table format invaild at column: 5 and column + 1: 5 "));
  EXPECT_TRUE(host.Logged("[ planeNo ] : 1 "));

  // Enabled once; then per CE its largest count, and last the largest of all.
  EXPECT_EQ(host.enables, 1);
  EXPECT_TRUE(host.Logged("<\u3000Enable bad column table\u3000>"));
  EXPECT_EQ(host.calc_counts, (std::vector<uint16_t>{2, 3, 3}));
  // The setting 7 comes from the host's `ecc` and is passed back after each of the three
  // calculations.
  EXPECT_EQ(host.configs, (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_TRUE(tables.bad_columns_valid);
  // page size x (spare columns + unit) / unit: 8192 x (40 + 1024) / 1024.
  for (size_t g = 0; g < 4; ++g)
    EXPECT_EQ(platform::GetLe16(
                  &state[kStateGroupRecords + kStateGroupRecordBytes * g + kStateStartSpareColumn]),
              8192 * 1064 / 1024);
}

// The flag announces a bad-column table, but the page is not added, so its read succeeds with 0xFF
// bytes and no signature. For three-bit-cell flash that ends the load; otherwise the load succeeds
// and goes on without the table.
TEST_F(IdbtLoaderTest, MissingBadColumnTableStopsOnlyThreeBitCellFlash) {
  for (bool tlc : {false, true}) {
    SCOPED_TRACE(tlc);
    host = FakeLoadHost{};
    tables = LoadedTables{};
    TableShape shape;
    shape.sorting_flags = idbt::kSortingFlagBadColumn;
    Setup(2, 1, shape);
    input.is_tlc = tlc;
    input.multi_page_group = false;
    EXPECT_EQ(Load(), !tlc);
    EXPECT_EQ(result.code, tlc ? kCodeBadColumns : 0u);
    EXPECT_EQ(host.Logged("< Failed > - can't find bad column table"), tlc);
    // Without the table nothing is loaded and the ECC engine is left as it is.
    EXPECT_TRUE(host.bad_columns.empty());
    EXPECT_TRUE(host.calc_counts.empty());
    EXPECT_TRUE(host.configs.empty());
    EXPECT_EQ(host.enables, 0);
  }
}

// A wrong check byte does not fail this load. It marks the bad columns as not valid, and that
// alone holds back the enable call and the ECC setup, although CE 0's page is whole.
TEST_F(IdbtLoaderTest, InvalidCheckByteOfTheLastCeLeavesEccAlone) {
  TableShape shape;
  shape.sorting_flags = idbt::kSortingFlagBadColumn;
  Setup(2, 1, shape);
  host.ces[0].AddBadColumnPage(1, 1, {{{4}}});
  host.ces[1].AddBadColumnPage(1, 1, {{{4}}});
  // One list with one column puts the check byte at 8 + 2 + 2 = 12. Flipping a bit there spoils
  // the sum without touching the list.
  host.ces[1].page(testing::kBadColumnPage)[12] ^= 1;  // the check byte
  ASSERT_TRUE(Load());
  EXPECT_EQ(host.bad_columns.size(), 2u);  // the lists are loaded all the same
  EXPECT_FALSE(tables.bad_columns_valid);
  EXPECT_EQ(host.enables, 0);
  EXPECT_TRUE(host.calc_counts.empty());
}

// Bad pages 1 and 3 give a page map byte of 0x02 + 0x08 = 0x0A. The list of good pages then runs
// 0, 2, 4, 5 and so on: 254 entries, the last of them 255 at index 253, with 0xFFFF marking the
// unused rest.
TEST_F(IdbtLoaderTest, SlcTablesOfThreeBitCellFlash) {
  TableShape shape;
  shape.bad_pages = {{1, 3}, {1, 3}};
  Setup(2, 1, shape);
  input.is_tlc = input.multi_page_group = true;
  ASSERT_TRUE(Load()) << result.code;
  for (const CeTables& ce : tables.ces) {
    ASSERT_TRUE(ce.slc_loaded);
    EXPECT_EQ(ce.slc.page_maps[0], ce.slc.page_maps[1]);
    EXPECT_EQ(ce.slc.page_maps[0][0], 0x0A);
    EXPECT_EQ(ce.slc.block_maps[1][0], 0x02);
    EXPECT_EQ(ce.slc.good_pages[0], 0);
    EXPECT_EQ(ce.slc.good_pages[1], 2);
    EXPECT_EQ(ce.slc.good_pages[2], 4);
    EXPECT_EQ(ce.slc.good_pages[253], 255);
    EXPECT_EQ(ce.slc.good_pages[254], 0xFFFF);
    EXPECT_EQ(ce.slc.pgt.size(), 2 * kPgtSlotBytes);
  }
  // Both groups have the same page map, so nothing has to be merged or rebuilt.
  EXPECT_EQ(host.group_a_calls, 0);
  EXPECT_TRUE(host.Logged("_pPreFormatInfo->IDBTAddress.numberOfDevices = 2"));
}

// Page 1 is bad in group 0 (0x02) and page 2 in group 1 (0x04). Both maps become the union 0x06,
// so a page counts as good only if it is good in both groups. The maps are merged even when the
// rebuild then fails, and that failure ends the load with its own code.
TEST_F(IdbtLoaderTest, DifferingSlcPageMapsAreMergedAndTheGroupMapRebuilt) {
  for (bool rebuilt : {true, false}) {
    SCOPED_TRACE(rebuilt);
    host = FakeLoadHost{};
    tables = LoadedTables{};
    TableShape shape;
    shape.bad_pages = {{1}, {2}};
    Setup(1, 1, shape);
    input.is_tlc = input.multi_page_group = true;
    host.group_a_ok = rebuilt;
    EXPECT_EQ(Load(), rebuilt);
    EXPECT_TRUE(host.Logged("< Error > - SLC PMT in PG0 is not match with SLC PMT in PG1 "));
    EXPECT_EQ(host.group_a_calls, 1);
    EXPECT_EQ(tables.ces[0].slc.page_maps[0][0], 0x06);
    EXPECT_EQ(tables.ces[0].slc.page_maps[1][0], 0x06);
    EXPECT_EQ(result.code, rebuilt ? 0u : kCodeGroupAMap);
  }
}

// The first header still says two groups while the SLC header says one, and the smaller count
// wins.
TEST_F(IdbtLoaderTest, SlcTableWithFewerGroupsLowersTheCount) {
  Setup(1, 1, TableShape{});
  input.is_tlc = input.multi_page_group = true;
  std::vector<uint8_t>& slc = host.ces[0].page(testing::kSlcHeaderPage);
  slc[idbt::kPageGroupsInUse] = 1;
  ASSERT_TRUE(Load());
  EXPECT_TRUE(host.Logged("\n < Force 1PG >-----SLC only has 1PG case \n"));
  EXPECT_EQ(state[kStatePageGroups], 1);
  // The lower count takes effect before the mapping pages are read, so the page of the dropped
  // group is not requested at all.
  EXPECT_EQ(host.ReadsOf(testing::kSlcFirstMappingPage + 1), 0u);
}

// The count is overwritten after `Setup` has built a single CE. Both values have to be refused
// before the first read, since the load goes through the CEs by this count.
TEST_F(IdbtLoaderTest, CeCountsTheTablesCannotHoldAreRefused) {
  for (uint8_t ces : {uint8_t{0}, uint8_t{9}}) {
    host = FakeLoadHost{};
    Setup(1, 1, TableShape{});
    input.ces = ces;
    EXPECT_FALSE(Load());
    EXPECT_EQ(result.code, kCodeIdbt);
    EXPECT_TRUE(host.reads.empty());
  }
}

}  // namespace
}  // namespace preformat::load
