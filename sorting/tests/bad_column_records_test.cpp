/*
 * Checks the records of the bad-column sorting as plain values, without a drive or an engine. One
 * settings fixture is turned into a page geometry, and the ECC budget, the column limit and the
 * parameter block are derived from that geometry. The remaining tests build the page bitmap, the
 * block table and the bad-column table straight from lists and compare them byte for byte. Most of
 * the cases sit on a limit, with one value that just fits and the next one refused or capped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "badcolumn/bad_column_records.h"
#include "badcolumn/ecc_numbers.h"

namespace sorting {
namespace {

// With the default spare area a page has 8192 + 640 = 8832 bytes. A code word is 1024 + 70 = 1094
// bytes, so eight of them and 4 bytes of user data take 8756. The expected numbers below rest on
// these sizes.
SortingSettings EightKPage(uint16_t spare = 640) {
  SortingSettings s{};
  s.pageSize = 8192;
  s.spareSize = spare;
  s.eccBase = 1;
  s.ECCParitySize = 70;
  s.userDataSize = 4;
  s.sortingECC = 40;
  s.userDataThreshold = 3;
  return s;
}

BadColumnGeometry GeometryOf(const SortingSettings& s) {
  BadColumnGeometry g;
  EXPECT_EQ(ComputeBadColumnGeometry(s, &g), BadColumnGeometryCheck::kOk);
  return g;
}

// The budget is what the page has left: 8832 - 8756 = 76. A spare area of 448 gives 8640 - 8756 =
// -116, which wraps to a large 16-bit number and so ends at the limit of 511, the same as a budget
// of 512 or 636.
TEST(EccNumbersTest, BudgetAndMaxBadColumnsWithoutNextEcc) {
  const struct {
    uint16_t spare;
    uint16_t budget;
    uint16_t max_bad_columns;
  } cases[] = {
      {640, 76, 76},
      {448, static_cast<uint16_t>(-116), 511},  // negative: taken as unsigned, then the limit
      {1200, 636, 511},
      {1076, 512, 511},
      {1075, 511, 511},
      {1074, 510, 510},
  };
  for (const auto& c : cases) {
    const BadColumnGeometry g = GeometryOf(EightKPage(c.spare));
    EXPECT_EQ(g.code_word_size, 1094);
    EXPECT_EQ(g.code_words_per_page, 8);
    EXPECT_EQ(BadColumnBudget(g), c.budget) << c.spare;
    const SortingEccInfo request = MakeEccInfoRequest(g);
    EXPECT_EQ(request.badColumnBudget, c.budget);
    EXPECT_EQ(MaxBadColumns(g, request), c.max_bad_columns) << c.spare;
    EXPECT_EQ(CodeWordSizeUsed(g, request), 1094);
  }
}

TEST(EccNumbersTest, NextEccRecomputesWithTheHostsParitySize) {
  const BadColumnGeometry g = GeometryOf(EightKPage());
  SortingEccInfo answer = MakeEccInfoRequest(g);
  answer.nextParitySize = 60;
  answer.nextEcc = 1;
  // 8832 - 4 - 8 x (1024 + 60)
  EXPECT_EQ(MaxBadColumns(g, answer), 156);
  EXPECT_EQ(CodeWordSizeUsed(g, answer), 1084);
  // The 84 missing bytes wrap in the same way as a negative budget, so the result is the limit and
  // not zero.
  answer.nextParitySize = 90;  // 8832 - 4 - 8 x 1114 < 0
  EXPECT_EQ(MaxBadColumns(g, answer), 511);
  answer.nextEcc = 0;  // the parity size counts only with a next ECC
  EXPECT_EQ(MaxBadColumns(g, answer), 76);
}

TEST(EccNumbersTest, RequestRecordIsTheBudgetAndZeros) {
  const SortingEccInfo request = MakeEccInfoRequest(GeometryOf(EightKPage()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&request);
  EXPECT_EQ(request.badColumnBudget, 76);
  // Starts at byte 2 because the 16-bit budget fills the first two bytes of the record.
  for (size_t i = 2; i < sizeof request; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

// A page of 65024 + 1024 = 66048 bytes no longer fits in 16 bits, and a page of 512 + 16 bytes
// cannot hold one code word of 1094.
TEST(EccNumbersTest, GeometryThatGivesNoCodeWordIsRefused) {
  const struct {
    uint16_t page;
    uint16_t spare;
    uint8_t ecc_base;
    BadColumnGeometryCheck check;
  } cases[] = {
      {0, 640, 1, BadColumnGeometryCheck::kNoPage},
      {256, 16, 0, BadColumnGeometryCheck::kNoPage},
      {65024, 1024, 1, BadColumnGeometryCheck::kPageTooLarge},
      {512, 16, 1, BadColumnGeometryCheck::kCodeWordTooLarge},
      {8192, 640, 8, BadColumnGeometryCheck::kCodeWordTooLarge},
      {8192, 640, 200, BadColumnGeometryCheck::kCodeWordTooLarge},
  };
  for (const auto& c : cases) {
    SortingSettings s = EightKPage();
    s.pageSize = c.page;
    s.spareSize = c.spare;
    s.eccBase = c.ecc_base;
    BadColumnGeometry g;
    // A marker that no case would compute: it must still be there afterwards, so a refused
    // geometry leaves the caller's structure alone.
    g.code_words_per_page = 77;
    EXPECT_EQ(ComputeBadColumnGeometry(s, &g), c.check) << c.page << "/" << int{c.ecc_base};
    EXPECT_EQ(g.code_words_per_page, 77) << "geometry written on refusal";
    EXPECT_STRNE(BadColumnGeometryCheckText(c.check), "ok");
  }
}

TEST(BadColumnParameterTest, BlockByteForByte) {
  const SortingSettings s = EightKPage();
  const BadColumnGeometry g = GeometryOf(s);
  // 8756 / 16 is 547.25, and the integer division drops the rest, so the expected size is 547.
  EXPECT_EQ(g.full_sector_size, (4 + 8 * 1094) / 16);
  EXPECT_EQ(BuildBadColumnParameterBlock(s, g),
            (BadColumnParameterBlock{0x22, 0x80, 0x04, 0x46, 0x20, 0x00, 0x00, 0x04, 0, 0, 40, 3, 8,
                                     8, 0, 0}));
}

// The threshold is the fixture's `sortingECC` of 40 unless mode bit 0x08 is set, the sorting mode
// is not 3 and `obpMlc` is 0. The 0x09 case shows that another mode bit beside 0x08 does not
// matter.
TEST(BadColumnParameterTest, DataThresholdIsTenOnlyForOneThirdModeOutsideDebugWithoutObp) {
  const struct {
    uint8_t mode_bits;
    uint8_t sorting_mode;
    uint8_t obp_mlc;
    uint8_t threshold;
  } cases[] = {
      {0x08, 0, 0, 10}, {0x09, 2, 0, 10}, {0x00, 0, 0, 40}, {0x08, 3, 0, 40}, {0x08, 0, 1, 40},
  };
  for (const auto& c : cases) {
    SortingSettings s = EightKPage();
    s.modeBits = c.mode_bits;
    s.sortingMode = c.sorting_mode;
    s.obpMlc = c.obp_mlc;
    EXPECT_EQ(BuildBadColumnParameterBlock(s, GeometryOf(s))[10], c.threshold)
        << int{c.mode_bits} << "/" << int{c.sorting_mode} << "/" << int{c.obp_mlc};
  }
}

// A page's bit is page % 8 of byte page / 8, lowest bit first: page 9 clears bit 1 of byte 1,
// giving 0xFD. Pages 256 and 0xFFFF lie past a 256-page block and are ignored, not written out of
// bounds.
TEST(PageBitmapTest, ClearsTheBitOfEveryListedPage) {
  std::vector<uint8_t> bitmap;
  ASSERT_TRUE(BuildPageBitmap(256, {0, 9, 255, 256, 0xFFFF}, &bitmap));
  ASSERT_EQ(bitmap.size(), 32u);
  std::vector<uint8_t> expected(32, 0xFF);
  expected[0] = 0xFE;
  expected[1] = 0xFD;
  expected[31] = 0x7F;
  EXPECT_EQ(bitmap, expected);

  // Twelve pages need two bytes, and the four bits past the last page stay set. Page 11 is bit 3
  // of byte 1, hence 0xF7.
  ASSERT_TRUE(BuildPageBitmap(12, {11}, &bitmap));
  EXPECT_EQ(bitmap, (std::vector<uint8_t>{0xFF, 0xF7}));
  ASSERT_TRUE(BuildPageBitmap(8192, {}, &bitmap));
  EXPECT_EQ(bitmap.size(), 1024u);
  EXPECT_FALSE(BuildPageBitmap(8193, {}, &bitmap));
  EXPECT_FALSE(BuildPageBitmap(0, {}, &bitmap));
}

// As pairs, each entry becomes its even block and the odd one after it. The odd entry 5 goes down
// to 4 and 5, while the even 0x10A gives 0x10A and 0x10B.
TEST(BlockTableTest, BlocksBigEndianAndAsEvenOddPairs) {
  std::vector<uint8_t> table;
  ASSERT_TRUE(BuildBlockTable({5, 0x10A}, false, &table));
  EXPECT_EQ(table, (std::vector<uint8_t>{0x00, 0x05, 0x01, 0x0A}));
  ASSERT_TRUE(BuildBlockTable({5, 0x10A}, true, &table));
  EXPECT_EQ(table, (std::vector<uint8_t>{0x00, 0x04, 0x00, 0x05, 0x01, 0x0A, 0x01, 0x0B}));
}

// The limit counts the entries written, not those passed in: 256 blocks as pairs already fill all
// 512 places, so 257 are refused.
TEST(BlockTableTest, EntryCountMustBeOneTo512) {
  std::vector<uint8_t> table;
  EXPECT_FALSE(BuildBlockTable({}, false, &table));
  EXPECT_TRUE(BuildBlockTable(std::vector<uint16_t>(512, 1), false, &table));
  EXPECT_EQ(table.size(), 1024u);
  EXPECT_FALSE(BuildBlockTable(std::vector<uint16_t>(513, 1), false, &table));
  EXPECT_TRUE(BuildBlockTable(std::vector<uint16_t>(256, 1), true, &table));
  EXPECT_FALSE(BuildBlockTable(std::vector<uint16_t>(257, 1), true, &table));
}

TEST(BadColumnTableTest, CountThenColumnsAscendingRestZero) {
  BadColumnTableBytes table;
  // Filled with another value first, so the comparison also proves that the builder clears the
  // bytes past the list.
  table.fill(0xEE);
  ASSERT_TRUE(BuildBadColumnTable({0x1234, 7, 3}, false, &table));
  BadColumnTableBytes expected{};
  const uint8_t head[] = {0x00, 0x03, 0x00, 0x03, 0x00, 0x07, 0x12, 0x34};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(table, expected);
}

// The count is that of the columns sent, so four columns in two pairs give 2.
TEST(BadColumnTableTest, ColumnPairsSendTheEvenColumnsOnly) {
  BadColumnTableBytes table;
  ASSERT_TRUE(BuildBadColumnTable({4, 5, 8, 9}, true, &table));
  EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 8),
            (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x04, 0x00, 0x08, 0, 0}));
}

// The table holds 511 columns; a longer list (pair rule past the cap, a long factory list) is
// refused rather than written past the 1024 bytes.
TEST(BadColumnTableTest, MoreColumnsThanTheTableHoldsAreRefused) {
  std::vector<uint16_t> columns;
  for (uint16_t c = 0; c < 1022; ++c) columns.push_back(c);
  BadColumnTableBytes table;
  // Columns 0 to 1021 hold the 511 even ones up to 1020. The count is 0x01FF, and the last column,
  // 0x03FC, lands in bytes 1022 and 1023, the very end of the table.
  ASSERT_TRUE(BuildBadColumnTable(columns, true, &table));  // 511 even columns
  EXPECT_EQ(table[0], 0x01);
  EXPECT_EQ(table[1], 0xFF);
  EXPECT_EQ(table[1022], 0x03);
  EXPECT_EQ(table[1023], 0xFC);
  columns.resize(511);
  EXPECT_TRUE(BuildBadColumnTable(columns, false, &table));
  // The 512th column; without pairs each one takes a place of its own, so this list no longer
  // fits.
  columns.push_back(600);
  EXPECT_FALSE(BuildBadColumnTable(columns, false, &table));
}

}  // namespace
}  // namespace sorting
