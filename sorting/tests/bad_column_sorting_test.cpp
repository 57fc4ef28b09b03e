// The bad-column sorting's own arithmetic: page compares, grouping, the count table, the table of
// each plane, the factory merge, the test blocks, and where it sits in a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "badcolumn/bad_column_compare.h"
#include "badcolumn/bad_column_units.h"
#include "engine/sorting_engine.h"
#include "fake_sort_command.h"
#include "platform/byte_order.h"
#include "platform/testing/fake_clock.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<uint16_t> Range(uint16_t first, uint16_t count) {
  std::vector<uint16_t> columns(count);
  std::iota(columns.begin(), columns.end(), first);
  return columns;
}

// A 64-byte counting pattern, compared over full pages of 32 bytes.
struct CompareFixture {
  std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> bytes(64);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
  }();
  CBadColumnCompare Compare(uint32_t max_bad_columns, bool pairs = false) const {
    return CBadColumnCompare({pattern, 32, max_bad_columns, pairs});
  }
  // The page as written from `start`, with the low bit of each listed column flipped.
  std::vector<uint8_t> Page(uint32_t start, const std::vector<uint16_t>& bad) const {
    std::vector<uint8_t> page(32);
    for (size_t i = 0; i < page.size(); ++i) page[i] = pattern[(start + i) % pattern.size()];
    // One flipped bit per column makes the sum of the error counts equal to the number of failing
    // columns, which the limit test relies on.
    for (uint16_t column : bad) page[column] ^= 1;
    return page;
  }
};

// The limit is 4 columns. A page with 4 failing columns forms one group holding that page's
// number, while one with 5 only raises `too_much`. A page without failures leaves no trace at all.
// Starting at 60 of 64 pattern bytes makes each page wrap after its first four bytes.
TEST(BadColumnCompareTest, PageWithUpToTheLimitIsGroupedOneMoreIsTooMuch) {
  const CompareFixture f;
  const struct {
    size_t failing;
    uint32_t too_much;
    size_t groups;
  } cases[] = {{0, 0, 0}, {4, 0, 1}, {5, 1, 0}};
  for (const auto& c : cases) {
    BadColumnBlock block;
    const std::vector<uint16_t> bad = Range(10, static_cast<uint16_t>(c.failing));
    ASSERT_TRUE(f.Compare(4).ComparePage(f.Page(60, bad), 60, 7, &block)) << c.failing;
    EXPECT_EQ(block.too_much, c.too_much) << c.failing;
    ASSERT_EQ(block.groups.size(), c.groups) << c.failing;
    // A page over the limit must add nothing to the counts either, or one broken page would push
    // good columns towards the bad-column table.
    const uint32_t counted = std::accumulate(block.counts.begin(), block.counts.end(), 0u);
    EXPECT_EQ(counted, c.too_much == 0 ? c.failing : 0u) << c.failing;
    if (c.groups == 1) {
      EXPECT_EQ(block.groups[0].columns, bad);
      EXPECT_THAT(block.groups[0].pages, ElementsAre(7));
    }
  }
}

TEST(BadColumnCompareTest, ExpectedDataWrapsToThePatternStartAndCountsEveryDifferingBit) {
  const CompareFixture f;
  BadColumnBlock block;
  std::vector<uint8_t> page = f.Page(50, {});  // bytes 14 on come from the pattern's start
  // Byte 20 is expected to be pattern byte (50 + 20) % 64 = 6. Inverting all of it gives one
  // failing column but a count of 8, because counts are in bits.
  page[20] ^= 0xFF;
  std::vector<uint16_t> failing;
  ASSERT_TRUE(f.Compare(8).ComparePage(page, 50, 0, &block, &failing));
  EXPECT_THAT(failing, ElementsAre(20));
  EXPECT_EQ(block.counts[20], 8u);
  // A short read or a start outside the pattern is refused, not read past.
  EXPECT_FALSE(f.Compare(8).ComparePage(std::vector<uint8_t>(31), 0, 0, &block));
  // The pattern has 64 bytes, so 64 is the first start that lies outside it.
  EXPECT_FALSE(f.Compare(8).ComparePage(page, 64, 0, &block));
}

// Each column brings in its even and odd partner, and the result is sorted without repeats: 9, 1,
// 8 becomes 0, 1, 8, 9, with the pair 8, 9 listed once.
TEST(BadColumnCompareTest, ColumnPairsStandForTheirWholePair) {
  const struct {
    std::vector<uint16_t> in;
    std::vector<uint16_t> out;
  } cases[] = {{{5, 9}, {4, 5, 8, 9}}, {{4, 5}, {4, 5}}, {{9, 1, 8}, {0, 1, 8, 9}}, {{}, {}}};
  for (const auto& c : cases) {
    std::vector<uint16_t> columns = c.in;
    ApplyColumnPairs(&columns);
    EXPECT_EQ(columns, c.out);
  }
  // Pairing happens before the limit: two failing bytes become four columns.
  BadColumnBlock block;
  GroupPageColumns({5, 9}, 0, true, 3, &block);
  EXPECT_EQ(block.too_much, 1u);
  // The same block is used again with room for four columns, so the pairs 4, 5 and 8, 9 now form a
  // group.
  GroupPageColumns({5, 9}, 1, true, 4, &block);
  ASSERT_EQ(block.groups.size(), 1u);
  EXPECT_THAT(block.groups[0].columns, ElementsAre(4, 5, 8, 9));
}

// The first page makes a group of columns 100 to 119, and the second page is then held against it.
// What counts is how many of its columns are missing from the group, not how the sizes differ: the
// last case has 9 + 11 = 20 columns, as many as the group, yet 11 of them are new and it starts
// its own group.
TEST(BadColumnCompareTest, PageJoinsAGroupWithAtMostTenNewColumns) {
  const std::vector<uint16_t> group = Range(100, 20);
  const struct {
    const char* name;
    std::vector<uint16_t> page;
  } cases[] = {
      {"ten new columns join",
       [&] {
         std::vector<uint16_t> p = group;
         for (uint16_t c : Range(200, 10)) p.push_back(c);
         return p;
       }()},
      {"eleven new columns start a group",
       [&] {
         std::vector<uint16_t> p = group;
         for (uint16_t c : Range(200, 11)) p.push_back(c);
         return p;
       }()},
      {"same size, eleven columns not in the group",
       [&] {
         std::vector<uint16_t> p = Range(100, 9);
         for (uint16_t c : Range(300, 11)) p.push_back(c);
         return p;
       }()},
  };
  const size_t expected_groups[] = {1, 2, 2};
  for (size_t i = 0; i < std::size(cases); ++i) {
    BadColumnBlock block;
    GroupPageColumns(group, 0, false, 511, &block);
    GroupPageColumns(cases[i].page, 1, false, 511, &block);
    ASSERT_EQ(block.groups.size(), expected_groups[i]) << cases[i].name;
    // A page that joins widens the group to the union of both lists, here 20 + 10 columns kept in
    // ascending order, and adds its page number.
    if (expected_groups[i] == 1) {
      EXPECT_EQ(block.groups[0].columns.size(), 30u);
      EXPECT_TRUE(std::is_sorted(block.groups[0].columns.begin(), block.groups[0].columns.end()));
      EXPECT_THAT(block.groups[0].pages, ElementsAre(0, 1));
      EXPECT_EQ(block.groups[0].page_count, 2u);
    }
  }
}

// The plain start is 4 x (block + bank + page), here 4 x (3 + 1 + 2) = 24, plus 0x4000 for each
// channel, kept inside the pattern length. With a length of 0x6000, channel 3 adds 0xC000, exactly
// two lengths, and ends at 24 again. With TLC groups, page 5 counts as group 1 and gives 32, where
// the plain rule gives 36.
TEST(BadColumnCompareTest, ExpectedDataStartStaysInsideThePattern) {
  const struct {
    uint32_t block, bank, page, channel;
    bool tlc_groups;
    uint32_t length;
    uint32_t start;
  } cases[] = {
      {3, 1, 2, 0, false, 0x8000, 24},
      {3, 1, 2, 1, false, 0x8000, 0x4000 + 24},
      {3, 1, 2, 2, false, 0x8000, 24},  // channel 2's 0x8000 would lie past the pattern
      {3, 1, 2, 3, false, 0x6000, (24 + 0xC000) % 0x6000},
      {3, 1, 5, 0, true, 0x8000, 4 * (3 + 1 + 1) + 4 * 2 + 4},
      {3, 1, 5, 0, false, 100, 36},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpectedDataStart(c.block, c.bank, c.page, c.channel, c.tlc_groups, c.length),
              c.start)
        << c.channel << " " << c.page;
  }
}

TEST(BadColumnCountTest, StuckColumnSummedPast65535StaysAboveTheThreshold) {
  // A column failing all 8 bits on 8,200 pages: 65,600 bits, which 16-bit counters wrap to 64.
  const CompareFixture f;
  BadColumnBlock block;
  std::vector<uint8_t> page = f.Page(0, {});
  page[3] ^= 0xFF;
  for (uint32_t n = 0; n < 8200; ++n) {
    ASSERT_TRUE(f.Compare(4).ComparePage(page, 0, static_cast<uint16_t>(n), &block));
  }
  EXPECT_EQ(block.counts[3], 65600u);
  // The threshold is a quarter of 32,800 tests, so 8,200. The full sum of 65,600 is well above it,
  // while a wrapped 64 would drop the worst column from the list.
  EXPECT_THAT(BuildBadColumnList(block.counts, 4 * 8200, 4, false), ElementsAre(3));
}

// Columns are chosen by their counts but returned in column order, so column 12 comes last
// although it failed most often. When only two may stay, counts 30 and 10 beat 9, and column 9 is
// left out even though it reaches the threshold.
TEST(BadColumnTableTest, ColumnsAtLeastAQuarterOfTheTestCountAreKept) {
  std::vector<uint32_t> counts(16, 0);
  counts[2] = 10;  // = 40 / 4: kept
  counts[9] = 9;   // below: ends the table
  counts[12] = 30;
  EXPECT_THAT(BuildBadColumnList(counts, 40, 8, false), ElementsAre(2, 12));
  EXPECT_THAT(BuildBadColumnList(counts, 36, 8, false), ElementsAre(2, 9, 12));
  // At most maxBadColumns, the largest first.
  EXPECT_THAT(BuildBadColumnList(counts, 36, 2, false), ElementsAre(2, 12));
  // A column that never failed is no bad column, even with no test count.
  EXPECT_THAT(BuildBadColumnList(std::vector<uint32_t>(16, 0), 0, 8, false), IsEmpty());
}

// Column 15 is the last of 16. Its own count of 100 does not bring it in, although the threshold
// is only 8 / 4 = 2. It appears only when pairs are on and its partner 14 is in the list.
TEST(BadColumnTableTest, LastColumnEntersOnlyAsAPartner) {
  std::vector<uint32_t> counts(16, 0);
  counts[15] = 100;
  EXPECT_THAT(BuildBadColumnList(counts, 8, 4, false), IsEmpty());
  counts[14] = 50;
  EXPECT_THAT(BuildBadColumnList(counts, 8, 4, false), ElementsAre(14));
  EXPECT_THAT(BuildBadColumnList(counts, 8, 4, true), ElementsAre(14, 15));
}

TEST(BadColumnTableTest, PairedListNeverOutgrowsTheTable) {
  std::vector<uint32_t> counts(2048, 0);
  // There are 1,024 odd columns up to 2047, but the last column never enters by its own count,
  // which leaves 1,023. Each passes the threshold of 4 / 4 = 1 and brings its even partner.
  for (size_t c = 1; c < counts.size(); c += 2) counts[c] = 5;  // 1,023 odd columns fail
  const std::vector<uint16_t> list = BuildBadColumnList(counts, 4, 511, true);
  // A pair goes in whole or not at all, so with an odd cap the list ends one short of it.
  EXPECT_EQ(list.size(), kMaxTableColumns - 1);
  EXPECT_EQ(list.size() % 2, 0u);
}

// Builds a factory list as a big-endian count followed by the columns, zeros after them. The count
// is passed separately, so that a case can claim more columns than it stores.
std::vector<uint8_t> FactoryBlock(uint16_t count, const std::vector<uint16_t>& columns) {
  std::vector<uint8_t> block(1024, 0);
  platform::PutBe16(block.data(), count);
  for (size_t i = 0; i < columns.size(); ++i) {
    platform::PutBe16(block.data() + 2 + 2 * i, columns[i]);
  }
  return block;
}

// Factory columns go in first and are all kept, even past the limit; sorted columns only fill the
// room left, in ascending order. With a limit of 4, factory columns 30 and 10 leave room for two:
// 5 enters, 10 is there already, 20 enters, and 40 no longer fits. A factory list without columns
// returns false and leaves the sorted list as it was.
TEST(BadColumnTableTest, FactoryListMergesWithTheSortedColumns) {
  const std::vector<uint16_t> sorted = {5, 10, 20, 40};
  const struct {
    const char* name;
    std::vector<uint8_t> block;
    uint32_t max;
    bool merged;
    std::vector<uint16_t> result;
  } cases[] = {
      {"room for two sorted columns", FactoryBlock(2, {30, 10}), 4, true, {5, 10, 20, 30}},
      {"factory list fills the table", FactoryBlock(3, {30, 10, 2}), 3, true, {2, 10, 30}},
      {"factory list past the limit", FactoryBlock(4, {30, 10, 2, 1}), 3, true, {1, 2, 10, 30}},
      {"no factory columns", FactoryBlock(0, {}), 4, false, sorted},
      {"count past the block is cut to it", FactoryBlock(0xFFFF, {9}), 4, true, {0, 9}},
      {"repeated factory columns count once",
       FactoryBlock(3, {10, 10, 2}),
       8,
       true,
       {2, 5, 10, 20, 40}},
      {"factory columns past the page are left out", FactoryBlock(2, {64, 30}), 2, true, {5, 30}},
  };
  // Two expected results show how room is counted. In the list cut to the block, the repeated
  // zeros use up the limit, so 5 and 10 stay out although only 0 and 9 are distinct. Column 64
  // lies past a 64-column page and uses no room, so 5 still fits beside 30.
  for (const auto& c : cases) {
    std::vector<uint16_t> columns = sorted;
    EXPECT_EQ(MergeFactoryColumns(c.block, c.max, 64, &columns), c.merged) << c.name;
    EXPECT_EQ(columns, c.result) << c.name;
  }
}

// The table is split into equal regions, and each one gives the block that belongs to the plane:
// 4096 blocks give eight regions of 512, and 64 blocks give four of 16. With two planes, plane 0
// gets even blocks and plane 1 odd ones.
TEST(BadColumnTestBlocksTest, RegionsGiveEachPlaneItsBlocks) {
  std::vector<uint16_t> blocks;
  ASSERT_TRUE(ChooseTestBlocks(4096, 2, 0, &blocks));
  EXPECT_THAT(blocks, ElementsAre(0, 512, 1024, 1536, 2048, 2560, 3072, 3584));
  ASSERT_TRUE(ChooseTestBlocks(4096, 2, 1, &blocks));
  EXPECT_THAT(blocks, ElementsAre(1, 513, 1025, 1537, 2049, 2561, 3073, 3585));
  ASSERT_TRUE(ChooseTestBlocks(64, 2, 1, &blocks));
  EXPECT_THAT(blocks, ElementsAre(1, 17, 33, 49));
  ASSERT_TRUE(ChooseTestBlocks(3, 2, 1, &blocks));  // regions of one block, none past the table
  EXPECT_THAT(blocks, ElementsAre(1));
  // Even plane 0, whose block 0 would exist in a table of one block, is refused.
  for (uint32_t table_blocks : {0u, 1u}) {
    EXPECT_FALSE(ChooseTestBlocks(table_blocks, 2, 0, &blocks)) << table_blocks;
  }
}

// The first pass takes the lower-page list and leaves out entries that are not pages of the block,
// such as 0xFFFF. The three-page case ignores that list and gives 0, 1, 2 for 8 pages. The second
// pass takes every page.
TEST(BadColumnPagesTest, PageListsAndReadSamples) {
  const std::vector<uint16_t> lower = {0, 1, 3, 5, 0xFFFF};
  EXPECT_THAT(PassPageList(true, false, 8, lower), ElementsAre(0, 1, 3, 5));
  EXPECT_THAT(PassPageList(true, true, 8, lower), ElementsAre(0, 1, 2));
  EXPECT_EQ(PassPageList(false, false, 8, lower), Range(0, 8));
  const std::vector<uint16_t> list = Range(100, 40);
  // From 40 pages, 16 are read: the first 6, then 7 from position 40 / 2 - 3 = 17, and the last 3.
  // A list of four pages is read whole.
  EXPECT_THAT(
      ReadSample(true, list, {}, {}, 512),
      ElementsAre(100, 101, 102, 103, 104, 105, 117, 118, 119, 120, 121, 122, 123, 137, 138, 139));
  EXPECT_EQ(ReadSample(true, Range(0, 4), {}, {}, 512), Range(0, 4));
  // In the second pass the sample is the two page lists merged in ascending order; 0xFFFF and 9
  // drop out because the block has only 8 pages.
  EXPECT_THAT(ReadSample(false, {}, std::vector<uint16_t>{4, 0, 2},
                         std::vector<uint16_t>{0xFFFF, 3, 1, 9}, 8),
              ElementsAre(0, 1, 2, 3, 4));
}

// The number of too-much pages decides first: plane 0 has an empty list but two such pages, so it
// loses to both others. Plane 2 then wins with one column against two, until its own too-much page
// hands the choice to plane 1. With no planes the answer is 0.
TEST(BadColumnPlaneTest, GoodPlaneHasFewestTooMuchPagesThenTheShortestList) {
  BadColumnUnit a, b, c;
  a.plane = 0;
  a.too_much = 2;
  b.plane = 1;
  b.columns = {1, 2};
  c.plane = 2;
  c.columns = {1};
  const BadColumnUnit* all[] = {&a, &b, &c};
  EXPECT_EQ(ChooseGoodPlane(all), 2);
  c.too_much = 1;
  EXPECT_EQ(ChooseGoodPlane(all), 1);
  EXPECT_EQ(ChooseGoodPlane({}), 0);
}

// Where the bad-column sorting sits in a run, with a stand-in drive.
class BadColumnRunTest : public ::testing::Test {
 protected:
  // The raw pointer is taken before the command moves into the engine. The engine owns it from
  // then on, so `device_` may be used only while `engine_` is alive.
  BadColumnRunTest() {
    auto command = std::make_unique<testing::FakeSortCommand>();
    device_ = command.get();
    engine_ =
        std::make_unique<CSortingEngine>(reinterpret_cast<HANDLE>(0x1234), std::move(command));
    engine_->RegisterEventFunction(&testing::RecordingHost::Event, &host_);
    engine_->RegisterStatusFunction(&testing::RecordingHost::Status, &host_);
  }
  static SortingSettings Settings(uint8_t level) {
    SortingSettings s = testing::SmallDriveSettings(level);
    s.sortingBadColumn = 1;
    s.sortingMode = SORTING_MODE_BLOCK;
    return s;
  }
  // The mode flags of the bad-column operations in the order they were sent, which shows the
  // passes a run made.
  std::vector<int> ModeFlags() const {
    std::vector<int> flags;
    for (const auto& call : device_->calls) {
      if (call.name == "SortingOperationBadColumn") flags.push_back(call.operation);
    }
    return flags;
  }

  platform::testing::InstalledFakeClock clock_;
  testing::RecordingHost host_;
  testing::FakeSortCommand* device_;
  // Declared last so that it is destroyed first, while the host its callbacks were registered with
  // and the fake clock still exist.
  std::unique_ptr<CSortingEngine> engine_;
};

// A run sends 0x80 once for each pass and then 0x10, so a skipped second pass shows as one 0x80
// fewer. The number of tables sent must not depend on the passes.
TEST_F(BadColumnRunTest, ForceHalfCapacitySkipsTheSecondPass) {
  const struct {
    uint8_t level;
    uint8_t tlc;
    std::vector<int> flags;
  } cases[] = {{SORTING_LEVEL_NORMAL, 0, {0x80, 0x80, 0x10}},
               {SORTING_LEVEL_FORCE_HALF_CAPACITY, 0, {0x80, 0x10}},
               // A TLC flash runs level 3 as level 0, both passes.
               {SORTING_LEVEL_FORCE_HALF_CAPACITY, 1, {0x80, 0x80, 0x10}}};
  for (const auto& c : cases) {
    device_->calls.clear();
    SortingSettings settings = Settings(c.level);
    settings.tlc = c.tlc;
    engine_->Run(&settings);
    EXPECT_EQ(ModeFlags(), c.flags) << int{c.level};
    // Every plane of every unit got its table: 2 channels x 2 banks x 2 planes.
    size_t tables = 0;
    // The comparison adds 1 for a matching call and 0 for any other.
    for (const auto& call : device_->calls) tables += call.name == "SetBadColumn";
    EXPECT_EQ(tables, 8u) << int{c.level};
  }
}

// The call list is not cleared between the two rounds, so it stays empty only if neither run sent
// a command.
TEST_F(BadColumnRunTest, MoreThanFourBanksOrChannelsIsRefusedBeforeAnyCommand) {
  for (const auto& [channels, banks] : {std::pair{5, 1}, std::pair{1, 5}}) {
    SortingSettings settings = Settings(SORTING_LEVEL_NORMAL);
    settings.channels = static_cast<uint8_t>(channels);
    settings.banks = static_cast<uint8_t>(banks);
    EXPECT_EQ(engine_->Run(&settings), 0);
    EXPECT_EQ(engine_->last_error(), SORTING_ERROR_INVALID_SETTINGS);
    EXPECT_TRUE(device_->calls.empty());
  }
}

// One table block is too few to choose test blocks from. That shows only after the first 0x80
// operation, so the run has begun, but neither the table of test blocks nor a sorting operation
// may follow.
TEST_F(BadColumnRunTest, FewerThanTwoTableBlocksFailBeforeTheTestBlocksAreSent) {
  SortingSettings settings = Settings(SORTING_LEVEL_NORMAL);
  settings.physicalBlocks = settings.realPhysicalBlocks = 1;
  EXPECT_EQ(engine_->Run(&settings), 0);
  EXPECT_EQ(engine_->last_error(), SORTING_ERROR_INVALID_SETTINGS);
  EXPECT_THAT(ModeFlags(), ElementsAre(0x80));  // it failed inside the bad-column sorting
  for (const auto& call : device_->calls) {
    EXPECT_FALSE(call.name == "SetTable" && call.kind == 5);
    EXPECT_NE(call.name, "SortingOperation");
  }
}

// Each round refuses one command and expects the error of the step that uses it. The same engine
// runs all rounds, so an earlier failure must not carry over into the next run's error.
TEST_F(BadColumnRunTest, FailingStepsSetTheirErrors) {
  const struct {
    const char* refused;
    uint32_t error;
  } cases[] = {{"SetPattern", SORTING_ERROR_SET_PATTERN},
               {"SortingOperation", SORTING_ERROR_ERASE},
               {"FullReadOperation", SORTING_ERROR_DEFECT_TABLE_READ},
               {"SetBadColumn", SORTING_ERROR_SET_TABLE}};
  for (const auto& c : cases) {
    device_->calls.clear();
    device_->refuse = {c.refused};
    const SortingSettings settings = Settings(SORTING_LEVEL_NORMAL);
    EXPECT_EQ(engine_->Run(&settings), 0) << c.refused;
    EXPECT_EQ(engine_->last_error(), c.error) << c.refused;
  }
}

// One channel, one bank and a single pass keep the run small. The run's own result is not checked,
// since only the size of the page read matters: 8,640 bytes are 16 full units and 448 bytes more,
// so the count must round up.
TEST_F(BadColumnRunTest, PageReadsAreSizedToWholeTransferUnits) {
  SortingSettings settings = Settings(SORTING_LEVEL_FORCE_HALF_CAPACITY);
  settings.channels = settings.banks = 1;
  engine_->Run(&settings);
  const auto* read = device_->Find("FullReadOperation");
  ASSERT_NE(read, nullptr);
  // 8,192 + 448 bytes are 17 units of 512.
  EXPECT_EQ(read->count, 17);
}

}  // namespace
}  // namespace sorting
