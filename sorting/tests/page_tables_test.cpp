// The page tables, the pretest's counts and the block-list tables of the write modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/sorting_engine.h"
#include "pretest/page_tables.h"
#include "readcompare/read_compare.h"
#include "writemodes/block_list_chunks.h"

namespace sorting {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Flash type 4: 128 pages, group A = 0 and the odd pages up to 125, group B = the even pages
// from 2 to 126 and page 127.
constexpr int kMlcType = 4;
constexpr uint32_t kMlcPages = 128;

// Bit p % 8 of byte p / 8 stands for page p, lowest bit first, and a kept page has its bit
// cleared. Keeping 0, 3 and 9 takes bits 0 and 3 from the first byte (0xF6) and bit 1 from the
// second (0xFD). Bits past the page count stay set, so the rest of the last byte reads as left
// out.
TEST(PageTablesTest, TablesSetTheBitOfEveryPageLeftOut) {
  const struct {
    const char* name;
    uint32_t pages;
    std::vector<uint16_t> kept;
    std::vector<uint8_t> table;
  } cases[] = {
      {"kept pages clear", 10, {0, 3, 9}, {0xF6, 0xFD}},
      {"placeholders and pages past the block skipped", 10, {0xFFFF, 12, 1}, {0xFD, 0xFF}},
      {"nothing kept", 9, {}, {0xFF, 0xFF}},
      {"every page kept", 8, {0, 1, 2, 3, 4, 5, 6, 7}, {0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageTableOf(c.pages, c.kept), c.table) << c.name;
  }
  // Ten pages round up to two bytes; here the unused bits of the last byte are clear too, unlike
  // in PageTableOf.
  EXPECT_EQ(ZeroPageTable(10), (std::vector<uint8_t>{0, 0}));
}

TEST(PageTablesTest, GroupsComeFromThePairingRules) {
  const PageGroups mlc = PageGroupsOf(kMlcType, kMlcPages);
  EXPECT_EQ(mlc.kind, 2);
  ASSERT_EQ(mlc.a.size(), 64u);
  EXPECT_THAT(std::vector<uint16_t>(mlc.a.begin(), mlc.a.begin() + 4), ElementsAre(0, 1, 3, 5));
  ASSERT_EQ(mlc.b.size(), 64u);
  EXPECT_EQ(mlc.b.back(), 127);
  EXPECT_TRUE(mlc.c.empty());
  // Without a rule every page is a group-A page.
  const PageGroups plain = PageGroupsOf(0, 6);
  EXPECT_EQ(plain.kind, 0);
  EXPECT_THAT(plain.a, ElementsAre(0, 1, 2, 3, 4, 5));
}

// From entry 1 on, group-A entry i is page 2i - 1, so entries 31 and 32 are pages 61 and 63, and
// the last three entries are 121, 123 and 125. The closing page 127 belongs to group B and comes
// on top of the requested count: 7 gives 8 pages.
TEST(PageTablesTest, PartialBlockTakesGroupAPagesFromStartMiddleAndEndPlusTheLastPage) {
  const PageGroups groups = PageGroupsOf(kMlcType, kMlcPages);
  std::vector<uint16_t> pages;
  ASSERT_TRUE(PartialBlockPages(groups, kMlcPages, 7, &pages));
  // Two from the start, two around the middle (entries 31, 32), three from the end, page 127.
  EXPECT_THAT(pages, ElementsAre(0, 1, 61, 63, 121, 123, 125, 127));
  ASSERT_TRUE(PartialBlockPages(groups, kMlcPages, 64, &pages));
  EXPECT_EQ(pages.size(), 65u);  // every group-A page once, then the last page
  // The count must lie between 1 and the size of group A, here 64; anything else is refused.
  EXPECT_FALSE(PartialBlockPages(groups, kMlcPages, 0, &pages));
  EXPECT_FALSE(PartialBlockPages(groups, kMlcPages, 65, &pages));
}

TEST(PageTablesTest, Level8KeepsPagesInGroupOrderAndLeavesTheLastOut) {
  // 2 channels x 2 banks x 1,024 blocks of 8 KiB pages: 1,024 MB take 32 pages a block.
  EXPECT_EQ(Level8LeftOutPages(1024, 2, 2, 1024, 8192), 32u);
  // A zero factor in the geometry gives 0 pages. So do 512-byte pages, although the same
  // arithmetic would ask for 512 pages a block.
  EXPECT_EQ(Level8LeftOutPages(1024, 0, 2, 1024, 8192), 0u);
  EXPECT_EQ(Level8LeftOutPages(1024, 2, 2, 1024, 512), 0u);

  const PageGroups groups = PageGroupsOf(kMlcType, kMlcPages);
  std::vector<uint16_t> pages;
  // Leaving out 32 of 128 pages keeps 96: all 64 of group A, then the first 32 of group B. The
  // pages dropped are the tail of group B, and the result is not sorted by page number.
  ASSERT_TRUE(Level8Pages(groups, kMlcPages, 32, &pages));
  ASSERT_EQ(pages.size(), 96u);
  EXPECT_THAT(std::vector<uint16_t>(pages.begin(), pages.begin() + 64), ElementsAreArray(groups.a));
  EXPECT_THAT(std::vector<uint16_t>(pages.begin() + 64, pages.end()),
              ElementsAreArray(groups.b.begin(), groups.b.begin() + 32));
  ASSERT_TRUE(Level8Pages(PageGroupsOf(0, 8), 8, 3, &pages));
  EXPECT_THAT(pages, ElementsAre(0, 1, 2, 3, 4));
  // More pages left out than the block has is refused.
  EXPECT_FALSE(Level8Pages(groups, kMlcPages, 129, &pages));
}

TEST(PageTablesTest, FactoryMarkWritesTheFirstTwoAndLastTwoPages) {
  EXPECT_THAT(FactoryMarkPages(64), ElementsAre(0, 1, 62, 63));
  // With three pages the first two (0, 1) and the last two (1, 2) overlap, and page 1 must be
  // listed once.
  EXPECT_THAT(FactoryMarkPages(3), ElementsAre(0, 1, 2));
}

TEST(PageTablesTest, DisturbanceNeedsGroupAToLoseMoreThanFourPagesAndNeverWraps) {
  const struct {
    uint32_t ga;
    uint32_t ag;
    bool disturbed;
  } cases[] = {
      {10, 5, true},   // 5 < 6
      {10, 6, false},  // 6 is not below 6
      {3, 0, false},   // GA - 4 is negative: no block is disturbed
      {0, 0, false},   // nothing good with group A alone
      {64, 0, true},
  };
  for (const auto& c : cases) {
    // The rule is ag < ga - 4. The fields are unsigned in this table, so a plain unsigned 3 - 4
    // would wrap to a huge number and report a disturbance for {3, 0}.
    EXPECT_EQ(ShowsDisturbance({c.ga, c.ag, 0}), c.disturbed) << c.ga << " " << c.ag;
  }
}

TEST(PageTablesTest, GroupBPagesAreMarkedBadAndTheGoodOnesCounted) {
  std::vector<uint8_t> result = {0x05, 0x00};  // pages 0 and 2 bad
  const std::vector<uint16_t> group_b = {2, 3, 9, 0xFFFF};
  // The return value counts only pages newly marked. 0xFFFF lies outside the 16 bits of the result
  // and is skipped.
  EXPECT_EQ(MarkPagesBad(result, group_b), 2u);  // 3 and 9; 2 was bad already
  EXPECT_EQ(result, (std::vector<uint8_t>{0x0D, 0x02}));
  // Pages 0, 2, 3 and 9 are bad by now, which leaves 8 of 12 good; among the first four only page
  // 1 is.
  EXPECT_EQ(GoodPages(result, 12), 8u);
  EXPECT_EQ(GoodPages(result, 4), 1u);
}

TEST(BlockListChunksTest, EveryListedBlockLandsInOneTable) {
  std::vector<uint16_t> list(2048);
  std::iota(list.begin(), list.end(), 0);
  // A table holds at most 1,024 blocks, so 2,048 entries fill exactly two and no empty third one
  // follows.
  const std::vector<BlockListChunk> plain = BlockListChunks(list, 0, false, false);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].blocks.size(), 1024u);
  EXPECT_EQ(plain[1].first_index, 1024u);
  EXPECT_EQ(plain[1].blocks.front(), 1024);

  // Speed mode: 1,000 listed blocks stand for 2,000 table entries, two tables.
  list.resize(1000);
  // The last argument doubles each entry: entry n becomes blocks 2n and 2n + 1. The limit of 1,024
  // applies after this expansion, leaving 2,000 - 1,024 = 976 for the second table.
  const std::vector<BlockListChunk> pairs = BlockListChunks(list, 0, true, true);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].blocks.size(), 1024u);
  EXPECT_EQ(pairs[1].blocks.size(), 976u);
  EXPECT_THAT(std::vector<uint16_t>(pairs[1].blocks.begin(), pairs[1].blocks.begin() + 2),
              ElementsAre(1024, 1025));  // entry 512, doubled, and the block after it
  // With a gap flag the entries are block numbers already.
  const std::vector<uint16_t> even = {4, 10};
  EXPECT_THAT(BlockListChunks(even, 0, true, false)[0].blocks, ElementsAre(4, 5, 10, 11));
  // From a list position on.
  EXPECT_THAT(BlockListChunks(even, 1, false, false)[0].blocks, ElementsAre(10));
  // A start position at the end of the list gives no table at all, not one empty table.
  EXPECT_TRUE(BlockListChunks(even, 2, false, false).empty());
}

TEST(BlockListChunksTest, TableIsBigEndianAndTheSelectorCarriesTheLengthsHighBits) {
  const std::vector<uint16_t> blocks = {0x0102, 0x0A0B};
  EXPECT_EQ(BlockListTable(blocks), (std::vector<uint8_t>{0x01, 0x02, 0x0A, 0x0B}));
  // The length is counted in bytes, two per block, and its high byte goes above the selector:
  // 1,024 blocks are 0x800 bytes, hence 0x08. 127 blocks are 254 bytes and add nothing; 128 are
  // 256 and add 1.
  EXPECT_EQ(BlockListSelector(0x31, 1024), 0x0831);
  EXPECT_EQ(BlockListSelector(0x31, 127), 0x31);
  EXPECT_EQ(BlockListSelector(0x31, 128), 0x0131);
}

TEST(QuickCompareRunsTest, ModeZeroReadsARangeOtherModesEachListedBlock) {
  const std::vector<uint16_t> list = {40, 7, 300};
  // Mode 0 uses only the first list entry, as the start of the range: 10 blocks from 40, cut into
  // runs of at most 4.
  EXPECT_THAT(QuickCompareRuns(0, 10, list, 4),
              ElementsAre(CompareRun{40, 4}, CompareRun{44, 4}, CompareRun{48, 2}));
  // A support length of 0 counts as runs of one block, so the range still advances.
  EXPECT_THAT(QuickCompareRuns(0, 2, list, 0), ElementsAre(CompareRun{40, 1}, CompareRun{41, 1}));
  // The listed blocks keep their list order and stay single even though 64 would fit in a run.
  EXPECT_THAT(QuickCompareRuns(1, 3, list, 64),
              ElementsAre(CompareRun{40, 1}, CompareRun{7, 1}, CompareRun{300, 1}));
  EXPECT_TRUE(QuickCompareRuns(0, 4, {}, 4).empty());
}

// A unit's compare session that records the operations the quick pass asks for.
class RecordingSession final : public ReadCompareSession {
 public:
  // The request is copied, but the block list and settings it points to are not, so they must
  // outlive the session, as must the engine.
  RecordingSession(CSortingEngine& engine, ReadCompareRequest request, uint32_t support)
      : engine_(engine), request_(std::move(request)), support_(support) {}
  CSortingEngine& engine() override { return engine_; }
  const ReadCompareRequest& request() const override { return request_; }
  uint32_t support_length() const override { return support_; }
  bool split_page() const override { return support_ == 0; }
  uint32_t CompareBlocks(uint32_t first, uint32_t count) override {
    // The run is recorded before the failure is decided, so a failing run appears in the list as
    // well.
    runs.push_back({first, count});
    return first == fail_at ? SORTING_ERROR_READ_COMPARE : SORTING_ERROR_NONE;
  }
  uint32_t EraseBlocks(uint32_t, uint32_t) override { return SORTING_ERROR_NONE; }

  std::vector<CompareRun> runs;
  // The default matches no first block used here, so nothing fails unless a test sets it.
  uint32_t fail_at = 0xFFFFFFFF;

 private:
  CSortingEngine& engine_;
  ReadCompareRequest request_;
  uint32_t support_;
};

TEST(QuickCompareRunsTest, QuickPassComparesTheRunsListAndStopsAtAFailure) {
  // The engine gets a null drive; the compares end in the session's override above.
  CSortingEngine engine(nullptr, std::make_unique<CSortCommand>());
  const std::vector<uint16_t> list = {9, 2, 30};
  SortingSettings settings{};
  settings.quickNumber = 3;
  ReadCompareRequest request;
  request.block_list = &list;
  request.settings = &settings;
  RecordingSession range(engine, request, 2);
  ASSERT_EQ(CompareQuickBlocks(range), SORTING_ERROR_NONE);
  EXPECT_THAT(range.runs, ElementsAre(CompareRun{9, 2}, CompareRun{11, 1}));

  // The request holds a pointer to these settings, so the next session sees the new mode. Any mode
  // other than 0 used here compares listed blocks singly; block 30 is never reached because block
  // 2 fails.
  settings.quickSortingMode = 12;
  RecordingSession listed(engine, request, 64);
  listed.fail_at = 2;
  EXPECT_EQ(CompareQuickBlocks(listed), SORTING_ERROR_READ_COMPARE);
  EXPECT_THAT(listed.runs, ElementsAre(CompareRun{9, 1}, CompareRun{2, 1}));

  // A missing list is a parameter error, whereas QuickCompareRuns answers an empty one with no
  // runs.
  request.block_list = nullptr;
  RecordingSession without(engine, request, 64);
  EXPECT_EQ(CompareQuickBlocks(without), SORTING_ERROR_QUICK_PARAMETER);
}

}  // namespace
}  // namespace sorting
