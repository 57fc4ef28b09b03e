/*
 * Pins the IDBT header page's byte layout, checksum rule and bad-block bitmap to literal offsets
 * and values. Each test builds its own page with counts but no checksum, changes it through the
 * format's helpers, then reads raw bytes back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "formats/idbt_format.h"
#include "platform/byte_order.h"

namespace sorting::idbt {
namespace {

std::vector<uint8_t> HeaderPage() {
  std::vector<uint8_t> page(kPageBytes, 0);
  const uint8_t signature[] = {'I', 'D', 'B', 'T', 'X', 'X', 'X', 'X', kLayoutVersionValue};
  std::copy(std::begin(signature), std::end(signature), page.begin());
  // 2040 good and 8 bad make 2048, but the bitmap stays clear: 8 is just a starting count.
  platform::PutBe16(&page[kTotalBlocks], 2048);
  platform::PutBe16(&page[kGoodBlocks], 2040);
  platform::PutBe16(&page[kBadBlocks], 8);
  return page;
}

TEST(IdbtFormatTest, ChecksumMakesTheHeaderSumToZero) {
  std::vector<uint8_t> page = HeaderPage();
  EXPECT_FALSE(ChecksumValid(page.data()));
  SetChecksum(page.data());
  EXPECT_TRUE(ChecksumValid(page.data()));
  unsigned sum = 0;
  for (size_t i = 0; i < kHeaderBytes; ++i) sum += page[i];
  EXPECT_EQ(sum % 256, 0u);
  // Flipping bit 0 moves the sum by one, off a multiple of 256.
  page[100] ^= 1;  // any change breaks it
  EXPECT_FALSE(ChecksumValid(page.data()));
}

TEST(IdbtFormatTest, FieldsLieWhereTheReadersLookForThem) {
  std::vector<uint8_t> page = HeaderPage();
  PutDate(page.data(), 2026, 12, 12);
  EXPECT_EQ(page[273], 12);    // day
  EXPECT_EQ(page[274], 12);    // month
  EXPECT_EQ(page[275], 0xEA);  // year low byte
  EXPECT_EQ(page[276], 0x07);  // year high byte
  EXPECT_EQ(page[10], 0x08);   // total blocks, big-endian
  EXPECT_EQ(page[11], 0x00);
  // Little-endian, so byte 32 + 48 + 30 = 110 gets the low byte, 0x04.
  platform::PutLe32(&page[kPageGroups + kPageGroupBytes * 1 + kGroupCapacity], 0x01020304);
  EXPECT_EQ(page[32 + 48 + 30], 0x04);
  EXPECT_EQ(GroupCapacity(page.data(), 1), 0x01020304u);
}

TEST(IdbtFormatTest, MarkingTableBlocksCountsOnlyNewlySetBits) {
  std::vector<uint8_t> page = HeaderPage();
  page[kBitmap + 1] = 0x01;  // block 8 is bad already
  // Bit 0 of byte 1 is already set, so the count stays 8; block 9 raises it to 9 once.
  MarkBlockCounted(page.data(), 8);
  MarkBlockCounted(page.data(), 9);
  MarkBlockCounted(page.data(), 9);
  // Byte 2047, bit 7: the bitmap's size sets the limit, not the page's total of 2048 blocks.
  MarkBlockCounted(page.data(), 16383);
  EXPECT_EQ(platform::GetBe16(&page[kBadBlocks]), 10);
  EXPECT_EQ(page[kBitmap + 1], 0x03);
  EXPECT_EQ(page[kBitmap + kBitmapBytes - 1], 0x80);
  // Past the bitmap nothing is written and the block counts as bad.
  MarkBlockCounted(page.data(), 16384);
  EXPECT_EQ(platform::GetBe16(&page[kBadBlocks]), 10);
  EXPECT_EQ(page[kBitmap + kBitmapBytes], 0);
  EXPECT_TRUE(BlockMarked(page.data(), 16384));
}

}  // namespace
}  // namespace sorting::idbt
