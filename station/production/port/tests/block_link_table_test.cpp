// The capacity from the good-block link table: its size, the rounding, whole builds over the
// device's block bitmaps and the refusals.
#include "station/port/block_link_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "station/port/mp_device.h"

namespace station::port {
namespace {

TEST(BlockLinkTableTest, TableSizeAndSpare) {
  const struct {
    uint32_t blocks;
    uint32_t dies;
    uint32_t size;
    uint32_t spare;
  } cases[] = {
      {4096, 2, 8192, 0}, {4152, 1, 6144, 4040}, {2096, 1, 3072, 2000}, {1100, 1, 2048, 948},
      {4096, 0, 4096, 0}, {2096, 2, 7168, 2000}, {1, 1, 1, 0},          {100, 0, 128, 28},
  };
  for (const auto& c : cases) {
    const std::optional<LinkTableSize> size = LinkTableSizeOf(c.blocks, c.dies);
    ASSERT_TRUE(size.has_value()) << c.blocks;
    EXPECT_EQ(size->size, c.size) << c.blocks << " x " << c.dies;
    EXPECT_EQ(size->spare, c.spare) << c.blocks << " x " << c.dies;
  }
  EXPECT_FALSE(LinkTableSizeOf(0, 1).has_value());
}

TEST(BlockLinkTableTest, CapacityRoundedToTheMarketSizeItReaches) {
  // 8,388,608 x 930 needs more than 32 bits: in 32 bits 7,900,000 would become 3,506,438.
  EXPECT_EQ(RoundLinkCapacity(7900000), 7801405u);
  EXPECT_EQ(RoundLinkCapacity(7700000), 7700000u);
  EXPECT_EQ(RoundLinkCapacity(7801405), 7801405u);
  EXPECT_EQ(RoundLinkCapacity(2000000), 1950351u);
  EXPECT_EQ(RoundLinkCapacity(1000), 1000u);
  // Past 0x80100000 sectors the steps go on in 64 bits instead of wrapping to 0 for ever.
  EXPECT_EQ(RoundLinkCapacity(0xF0000000ull), 0x100000000ull * 930 / 1000);
  EXPECT_EQ(RoundLinkCapacity(0x90000000ull), 0x90000000ull);
  EXPECT_EQ(LinkTableCapacity(38, 1024), 1024u);
  EXPECT_EQ(LinkTableCapacity(40000, 1u << 20), uint64_t{39963} << 20);
  EXPECT_FALSE(LinkTableCapacity(37, 1024).has_value());
  EXPECT_FALSE(LinkTableCapacity(5, 1024).has_value());
  EXPECT_FALSE(LinkTableCapacity(100, 0).has_value());
}

// A device of 100 blocks of 64 pages of 2 KiB, two planes, one die, on one channel of two chips.
class LinkTableBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlashInfoRecord* flash = device_.GetFlashInfo();
    flash->blocks = 100;
    flash->pageSize = 2048;
    flash->pagesPerBlock = 64;
    flash->planeCount = 2;
    flash->planes = 2;
    flash->dieCount = 1;
    settings_.channels = 1;
    settings_.banks = 2;
    settings_.SortingOptimum = 1;
    settings_.CapacitySetting = 1;
    device_.SetRunSettings(&settings_);
  }
  // A bitmap of `bytes` bytes (set = bad) with the blocks listed bad.
  void AddBitmap(uint8_t chip, size_t bytes, std::set<uint32_t> bad) {
    BlockBitmap bitmap;
    bitmap.channel = 0;
    bitmap.chip = chip;
    bitmap.bits.assign(bytes, 0);
    for (uint32_t block : bad) bitmap.bits[block / 8] |= static_cast<uint8_t>(1u << (block % 8));
    device_.block_bitmaps().push_back(bitmap);
  }
  void Apply() { device_.SetRunSettings(&settings_); }

  CMPDevice device_;
  CProductionSetting settings_;
};

// Chip 0 loses blocks 0, 2, 4 of plane 0 (47 good there); chip 1 has a bitmap of 88 blocks, so
// blocks 88..99 count as bad (plane 0 keeps 44, plane 1 without block 1 keeps 43). 43 units of
// 2048 x 64 x 2 x 2 / 512 = 1024 sectors, 37 of them reserved.
TEST_F(LinkTableBuildTest, CapacityFromTheFewestGoodBlocksOfAPlane) {
  AddBitmap(0, 13, {0, 2, 4});
  AddBitmap(1, 11, {1});
  uint32_t capacity = 0;
  ASSERT_TRUE(device_.BuildBlockLinkTable(&capacity));
  EXPECT_EQ(capacity, 6u * 1024);
  EXPECT_EQ(device_.link_table_size, 128u);
  EXPECT_EQ(device_.link_table_spare, 28u);
  // One plane when the sorting does not optimise for speed: 88 - 1 = 87 units.
  settings_.SortingOptimum = 0;
  Apply();
  ASSERT_TRUE(device_.BuildBlockLinkTable(&capacity));
  EXPECT_EQ(capacity, (87u - 37u) * 1024);
}

TEST_F(LinkTableBuildTest, RefusedWithoutTheBitmapsItNeedsOrGoodUnits) {
  uint32_t capacity = 77;
  EXPECT_FALSE(device_.BuildBlockLinkTable(&capacity)) << "no bitmap at all";
  AddBitmap(0, 13, {});
  EXPECT_FALSE(device_.BuildBlockLinkTable(&capacity)) << "chip 1 has no bitmap";
  // Chip 1 keeps 37 good blocks of each plane: no unit beyond the reserved ones.
  std::set<uint32_t> bad;
  for (uint32_t block = 74; block < 100; ++block) bad.insert(block);
  AddBitmap(1, 13, bad);
  EXPECT_FALSE(device_.BuildBlockLinkTable(&capacity)) << "37 good units";
  EXPECT_EQ(capacity, 77u);
  device_.block_bitmaps().back().bits[9] = 0xF0;  // blocks 74 and 75 come back
  ASSERT_TRUE(device_.BuildBlockLinkTable(&capacity));
  EXPECT_EQ(capacity, 1024u);
  device_.GetFlashInfo()->blocks = 0;
  EXPECT_FALSE(device_.BuildBlockLinkTable(&capacity)) << "no blocks";
  device_.GetFlashInfo()->blocks = 100;
  device_.GetFlashInfo()->pageSize = 0;
  EXPECT_FALSE(device_.BuildBlockLinkTable(&capacity)) << "no sectors in a unit";
}

// Two dies a unit apart: the second die's blocks stand 128 places after the first's, and the
// table holds 256 places.
TEST_F(LinkTableBuildTest, DiesStandAUnitApart) {
  device_.GetFlashInfo()->dieCount = 2;
  settings_.banks = 1;
  Apply();
  // Die 0 loses 10 blocks of plane 1, die 1 (places 128 + i) 4 of plane 0; places 100..127 are
  // no blocks.
  std::set<uint32_t> bad = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 128, 130, 132, 134};
  AddBitmap(0, 32, bad);
  uint32_t capacity = 0;
  ASSERT_TRUE(device_.BuildBlockLinkTable(&capacity));
  EXPECT_EQ(device_.link_table_size, 256u);
  // Plane 0: 50 + 46 = 96, plane 1: 40 + 50 = 90; units of one chip are 512 sectors.
  EXPECT_EQ(capacity, (90u - 37u) * 512);
}

}  // namespace
}  // namespace station::port
