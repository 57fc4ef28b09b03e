/*
 * Checks how block lists for a run are made: in random order, from die geometry, or by a quick
 * mode. CheckBlocksGap turns a geometry into a BlocksGap, which the map and candidate functions
 * then take together with the same geometry, so it has to succeed first. The random draws depend
 * only on the generator's seed and the candidates, which is why exact orders can be expected.
 * MakeQuickSortingList reports refusals through ok and failure.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/block_geometry.h"
#include "engine/quick_sorting.h"
#include "sorting/crt_random.h"

namespace sorting {
namespace {

TEST(CrtRandomTest, SeededWithZeroGivesTheRuntimeSequence) {
  CrtRandom random(0);
  std::vector<int> drawn;
  for (int i = 0; i < 8; ++i) drawn.push_back(random.Next());
  EXPECT_EQ(drawn, (std::vector<int>{38, 7719, 21238, 2437, 8855, 11797, 8365, 32285}));
}

TEST(CrtRandomTest, DrawsEightCandidatesInTheRuntimeOrder) {
  CrtRandom random(0);
  // Each draw modulo the number of candidates left picks an index, and the rest close up in order:
  // 38 mod 8 = 6 takes 6, 7719 mod 7 = 5 takes 5, and later 8855 mod 4 = 3 takes 7 from {0, 1, 3,
  // 7}.
  EXPECT_EQ(DrawInRandomOrder({0, 1, 2, 3, 4, 5, 6, 7}, random),
            (std::vector<uint16_t>{6, 5, 4, 2, 7, 1, 3, 0}));
}

// Each engine owns its generator: sixteen drawing at once each get the order one alone gets.
TEST(CrtRandomTest, SixteenGeneratorsInParallelKeepTheirOwnOrders) {
  std::vector<uint16_t> candidates(2048);
  for (uint16_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
  CrtRandom alone(0);
  const std::vector<uint16_t> expected = DrawInRandomOrder(candidates, alone);

  // Sized before the threads start, because each thread holds a reference to its own element and
  // growing the vector would move them.
  std::vector<std::vector<uint16_t>> orders(16);
  std::vector<std::thread> threads;
  for (auto& order : orders) {
    threads.emplace_back([&order, &candidates] {
      CrtRandom random(0);
      for (int run = 0; run < 4; ++run) {
        // Without seeding again, the second run would continue the sequence and give another
        // order.
        random.Seed(0);
        order = DrawInRandomOrder(candidates, random);
      }
    });
  }
  // The orders may only be read once every thread has finished writing them.
  for (auto& thread : threads) thread.join();
  for (const auto& order : orders) EXPECT_EQ(order, expected);
}

TEST(BlockGeometryTest, HighestBitIndex) {
  // The index is the logarithm to base 2 rounded down, so 1000 gives 9 because 512 <= 1000 < 1024.
  // Zero has no set bit and gives 0, the same as 1.
  const struct {
    uint16_t value;
    unsigned index;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1000, 9}, {1024, 10}, {0xFFFF, 15}};
  for (const auto& c : cases) EXPECT_EQ(HighestBitIndex(c.value), c.index) << c.value;
}

TEST(BlockGeometryTest, ThousandBlocksOnTwoDiesLeaveAGapAtTheEndOfTheFirstDie) {
  // 1000 blocks round up to a period of 1024 = 1 << 10, so the second die starts at block 1024.
  // The table ends with that die's last block: 1024 + 1000 = 2024 blocks, or 253 bytes of map.
  const DieGeometry dies{1000, 2, 1000, 2};
  BlocksGap gap;
  ASSERT_EQ(CheckBlocksGap(dies, &gap), GapCheck::kOk);
  EXPECT_TRUE(gap.gap);
  EXPECT_EQ(gap.table_blocks, 2024u);
  EXPECT_EQ(gap.gap_period, 1024u);
  EXPECT_EQ(gap.die_shift, 10);
  const std::vector<uint8_t> map = GapBlockMap(gap, dies);
  ASSERT_EQ(map.size(), 253u);
  for (uint32_t block = 0; block < 2024; ++block) {
    // Bit 0 of a byte is its lowest block, and a set bit marks a gap.
    const bool marked = (map[block / 8] >> (block % 8) & 1) != 0;
    EXPECT_EQ(marked, block >= 1000 && block < 1024) << block;
  }
  // The run's candidates leave the gap out.
  const std::vector<uint16_t> candidates = BlockListCandidates(gap, dies, false);
  EXPECT_EQ(candidates.size(), 2000u);
  // The first 1000 candidates are blocks 0 to 999; the next one skips the 24 gap blocks.
  EXPECT_EQ(candidates[1000], 1024);
}

TEST(BlockGeometryTest, PowerOfTwoDiesHaveNoGap) {
  BlocksGap gap;
  ASSERT_EQ(CheckBlocksGap(DieGeometry{1024, 2, 1024, 2}, &gap), GapCheck::kOk);
  EXPECT_FALSE(gap.gap);
  EXPECT_EQ(gap.table_blocks, 2048u);
  EXPECT_EQ(GapBlockMap(gap, DieGeometry{1024, 2, 1024, 2}), std::vector<uint8_t>(256, 0));
  // Speed mode takes the first half.
  EXPECT_EQ(BlockListCandidates(gap, DieGeometry{1024, 2, 1024, 2}, true).size(), 1024u);
}

TEST(BlockGeometryTest, RefusesGeometryTheTablesCannotHold) {
  // 16384 blocks is the largest table accepted, counted over all dies: 3 * 8192 = 24576 is refused
  // although one die alone would fit.
  const struct {
    DieGeometry dies;
    GapCheck expected;
  } cases[] = {
      {{0, 1, 0, 1}, GapCheck::kNoBlocks},
      {{16384, 1, 16384, 1}, GapCheck::kOk},
      {{16385, 1, 16385, 1}, GapCheck::kTooManyBlocks},
      {{8192, 3, 8192, 3}, GapCheck::kTooManyBlocks},
      {{1000, 2, 1000, 0}, GapCheck::kNoRealDies},  // gap period / 0
      {{3, 2, 3, 8}, GapCheck::kNoRealDies},        // gap period 4 / 8 dies = 0
  };
  for (const auto& c : cases) {
    BlocksGap gap;
    EXPECT_EQ(CheckBlocksGap(c.dies, &gap), c.expected) << c.dies.physical_blocks;
  }
}

TEST(BlockGeometryTest, ListedBlockMapClearsListedBlocksButKeepsGaps) {
  const DieGeometry dies{1000, 2, 1000, 2};
  BlocksGap gap;
  ASSERT_EQ(CheckBlocksGap(dies, &gap), GapCheck::kOk);
  // In this map a listed block has its bit cleared. Block 9 is bit 1 of byte 1, hence 0xFD, and
  // block 2023 is bit 7 of byte 252, hence 0x7F. Block 1001 lies in the gap, and 5000 is past the
  // 2024-block table and is passed over.
  const std::vector<uint8_t> map = ListedBlockMap({0, 9, 1001, 2023, 5000}, gap, dies);
  EXPECT_EQ(map[0], 0xFE);
  EXPECT_EQ(map[1], 0xFD);
  EXPECT_EQ(map[1001 / 8], 0xFF);  // a gap block stays set
  EXPECT_EQ(map[2023 / 8], 0x7F);
}

// Fields not set here keep the defaults of QuickSortingInput; tests that need a host list or die
// sorting values add them afterwards.
QuickSortingInput Quick(uint8_t mode, uint16_t start, uint16_t number, uint32_t blocks = 1024) {
  QuickSortingInput input;
  input.mode = mode;
  input.start_block = start;
  input.number = number;
  input.table_blocks = blocks;
  return input;
}

TEST(QuickSortingTest, Lists) {
  const uint16_t host[] = {5, 7, 1};
  QuickSortingInput from_host = Quick(12, 0, 3);
  from_host.host_list = host;
  // The interval pairs case asks for 4 blocks, which makes 2 pairs, spaced 16 / 2 = 8 apart. The
  // host list keeps the order it was given in.
  const struct {
    const char* name;
    QuickSortingInput input;
    std::vector<uint16_t> blocks;
  } cases[] = {
      {"normal, cut at the table end", Quick(0, 1020, 10), {1020, 1021, 1022, 1023}},
      {"interval 1", Quick(1, 10, 3), {10, 12, 14}},
      {"interval pairs", Quick(2, 0, 4, 16), {0, 1, 8, 9}},
      {"number cut to 1", Quick(10, 7, 50), {7}},
      {"host list", from_host, {5, 7, 1}},
  };
  for (const auto& c : cases) {
    const QuickSortingList list = MakeQuickSortingList(c.input);
    EXPECT_TRUE(list.ok) << c.name << ": " << list.failure;
    EXPECT_EQ(list.blocks, c.blocks) << c.name;
  }
}

TEST(QuickSortingTest, RefusesWhatWouldDivideByZeroLoopForeverOrReachPastTheTable) {
  QuickSortingInput method_zero = Quick(6, 0, 0);
  method_zero.die_sorting_blocks = 8;
  // 1024 is one past the last block of the default table, so a single bad entry refuses the whole
  // list.
  const uint16_t past[] = {3, 1024};
  QuickSortingInput host_past = Quick(12, 0, 2);
  host_past.host_list = past;
  // Number 1 is refused in the pair modes because 1 / 2 leaves no pair to space out.
  const struct {
    const char* name;
    QuickSortingInput input;
  } cases[] = {
      {"die sorting quick number 100", Quick(7, 0, 100)},
      {"interval pairs number 1", Quick(2, 0, 1)},
      {"interval pairs wider than the table", Quick(2, 1000, 100)},
      {"die sorting 1 number 1", Quick(5, 0, 1)},
      {"die sorting 1 interval 0", Quick(5, 1000, 200)},
      {"die sorting 2 method 0", method_zero},
      {"host list missing", Quick(12, 0, 2)},
      {"host block past the table", host_past},
      {"start past the table", Quick(0, 1024, 1)},
      {"number 0", Quick(0, 0, 0)},
  };
  for (const auto& c : cases) {
    const QuickSortingList list = MakeQuickSortingList(c.input);
    EXPECT_FALSE(list.ok) << c.name;
    EXPECT_FALSE(list.failure.empty()) << c.name;
  }
}

TEST(QuickSortingTest, DieSortingQuickNamesTheLimit) {
  const QuickSortingList list = MakeQuickSortingList(Quick(7, 0, 100));
  ASSERT_FALSE(list.lines.empty());
  EXPECT_EQ(list.lines.back(), "Number:100 > max:99");
}

TEST(QuickSortingTest, DieSortingOneListsPairsAndAddsToTheNumber) {
  const QuickSortingList list = MakeQuickSortingList(Quick(5, 0, 4, 2048));
  ASSERT_TRUE(list.ok);
  // Two pairs spread over 2048 blocks start 1024 apart.
  EXPECT_EQ(list.blocks, (std::vector<uint16_t>{0, 1, 1024, 1025}));
  EXPECT_EQ(list.number, 8);  // 4, not reset, plus two per pair
}

TEST(QuickSortingTest, DieSortingTwoStepsThroughZones) {
  QuickSortingInput input = Quick(6, 0, 0, 2048);
  input.die_sorting_method = 2;
  input.die_sorting_blocks = 4;  // a multiple of the method: 2 steps of 2 blocks
  QuickSortingList list = MakeQuickSortingList(input);
  ASSERT_TRUE(list.ok) << list.failure;
  // Each half of 1024 blocks takes 2 steps, 512 apart, of 2 blocks: 2 * 2 * 2 = 8 blocks. With the
  // 3 set below, each half gives one block.
  EXPECT_EQ(list.blocks, (std::vector<uint16_t>{0, 1, 512, 513, 1024, 1025, 1536, 1537}));
  input.die_sorting_blocks = 3;  // not a multiple: 3 mod 2 = 1 step of one block
  list = MakeQuickSortingList(input);
  ASSERT_TRUE(list.ok) << list.failure;
  EXPECT_EQ(list.blocks, (std::vector<uint16_t>{0, 1024}));
}

}  // namespace
}  // namespace sorting
