// The retry test's decision over its test blocks and its choice of blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "retry/retry_test.h"

namespace sorting {
namespace {

using ::testing::ElementsAre;

// `count` blocks of g good pages and r good pages with retry.
std::vector<RetryBlockCount> Blocks(size_t count, uint32_t g, uint32_t r) {
  // The first field is 0 in every block, so the decision cases differ only in their page counts
  // and in how many blocks share them.
  return std::vector<RetryBlockCount>(count, RetryBlockCount{0, g, r});
}

// Takes `a` by value, so the copy can grow and be returned while `b` is only read.
std::vector<RetryBlockCount> Join(std::vector<RetryBlockCount> a,
                                  const std::vector<RetryBlockCount>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each block is judged on its own counts, then the tallies decide. With g = 200 and r = 190 a
// block is past the 171 mark yet not helped, because r is below g; equal counts, as in 256 and
// 256, do help.
TEST(RetryDecisionTest, CountsBadAndHelpedBlocksAndSetsTheFlag) {
  const struct {
    const char* name;
    std::vector<RetryBlockCount> blocks;
    uint32_t pages;
    uint32_t bad;
    uint32_t helped;
    // Nine helped blocks of 16 set it; exactly half, 8 of 16, does not.
    bool flag;
    // Half is already too much here: 8 bad blocks of 16 set it, 7 do not.
    bool too_many;
  } cases[] = {
      // 256 pages: helped needs r > 256 - 85 = 171; bad needs both below 85.
      {"r = 171 is not enough", Blocks(2, 100, 171), 256, 0, 0, false, false},
      {"r = 172 helps", Blocks(2, 100, 172), 256, 0, 2, true, false},
      {"r below g does not help", Blocks(2, 200, 190), 256, 0, 0, false, false},
      {"both below a third is bad", Join(Blocks(1, 84, 84), Blocks(3, 256, 256)), 256, 1, 3, true,
       false},
      {"g at a third is not bad", Join(Blocks(1, 85, 10), Blocks(3, 0, 256)), 256, 0, 3, true,
       false},
      {"8 of 16 bad is too much", Join(Blocks(8, 0, 0), Blocks(8, 0, 256)), 256, 8, 8, false, true},
      {"7 of 16 bad, 9 helped", Join(Blocks(7, 0, 0), Blocks(9, 0, 256)), 256, 7, 9, true, false},
      {"good blocks without retry help too", Blocks(16, 256, 256), 256, 0, 16, true, false},
      {"8 helped of 16 is not more than half", Join(Blocks(8, 0, 256), Blocks(8, 256, 250)), 256, 0,
       8, false, false},
  };
  for (const auto& c : cases) {
    const RetryDecision d = DecideRetry(c.blocks, c.pages);
    EXPECT_EQ(d.bad, c.bad) << c.name;
    EXPECT_EQ(d.helped, c.helped) << c.name;
    EXPECT_EQ(d.retry_flag, c.flag) << c.name;
    EXPECT_EQ(d.too_many_bad, c.too_many) << c.name;
  }
}

TEST(RetryDecisionTest, TestBlocksAreSpreadOverThePlaneAndSkipGaps) {
  const DieGeometry one_die{1024, 1, 1024, 1};
  BlocksGap plain;
  // Fills `plain`, which RetryTestBlocks takes below, so it has to run and pass first.
  ASSERT_EQ(CheckBlocksGap(one_die, &plain), GapCheck::kOk);
  // 512 blocks of plane 1: every 32nd of them.
  const std::vector<uint16_t> blocks = RetryTestBlocks(plain, one_die, 1024, 2, 1);
  // Stops the test on a short list, since index 15 is read below. With two planes, 32 blocks of
  // one plane span 64 block numbers, so the last is 1 + 15 x 64 = 961.
  ASSERT_EQ(blocks.size(), kRetryTestBlocksPerPlane);
  EXPECT_EQ(blocks[0], 1);
  EXPECT_EQ(blocks[1], 65);
  EXPECT_EQ(blocks[15], 961);

  // Two dies of 12 blocks: table positions 12-15 and 28-31 are gaps.
  const DieGeometry two_dies{12, 2, 12, 2};
  BlocksGap gap;
  ASSERT_EQ(CheckBlocksGap(two_dies, &gap), GapCheck::kOk);
  // The plane has only 12 real blocks, fewer than 16, so all are taken. The second die starts at
  // table position 16, not 12.
  EXPECT_THAT(RetryTestBlocks(gap, two_dies, gap.table_blocks, 2, 0),
              ElementsAre(0, 2, 4, 6, 8, 10, 16, 18, 20, 22, 24, 26));
  // Positions 15 and 31 also belong to plane 3 but are gaps, which leaves three blocks per die.
  EXPECT_THAT(RetryTestBlocks(gap, two_dies, gap.table_blocks, 4, 3),
              ElementsAre(3, 7, 11, 19, 23, 27));
}

}  // namespace
}  // namespace sorting
