/*
 * Checks how ParseBctPage reads a bad-column page: a tag, the big-endian offset of the check byte
 * at 4, the die and plane counts at 6 and 7, then from byte 8 one list per plane, each a count
 * followed by its columns. Helpers build whole pages, and the tests then alter single bytes or
 * header fields. Two outcomes are kept apart: a wrong check byte still parses and only clears
 * `valid`, while counts or offsets that leave the page make the parse fail.
 */
#include <gtest/gtest.h>

#include "idbt_block_pages.h"
#include "load/bct_page.h"
#include "platform/byte_order.h"

namespace preformat::load {
namespace {
using testing::BadColumnPageBytes;
using testing::EngineBadColumnPage;

// Two empty lists take the count words at 8 and 10, which puts the check byte at 12. The thirteen
// bytes add up to 0x200, so the low byte of their sum is zero.
TEST(BctPageTest, TheEnginesPageOfTwoEmptyPlanesReadsAsOneDie) {
  const std::vector<uint8_t> page = EngineBadColumnPage({{}, {}});
  const std::vector<uint8_t> expected = {0x5F, 0x42, 0x43, 0x54, 0x00, 0x0C, 0x01,
                                         0x02, 0x00, 0x00, 0x00, 0x00, 0xB9};
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 13), expected);
  BadColumnPage parsed;
  std::string reason;
  ASSERT_TRUE(ParseBctPage(page, &parsed, &reason)) << reason;
  EXPECT_TRUE(parsed.valid);
  ASSERT_EQ(parsed.lists.size(), 2u);
  EXPECT_EQ(parsed.lists[1].plane, 1);
  // The stored words include the count, so an empty list still has two bytes.
  EXPECT_EQ(parsed.lists[1].words, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(parsed.dies, 1);
  EXPECT_EQ(parsed.largestCount, 0);
}

// Lists come die by die: index 3 is die 1, plane 1. Columns out of order are reported, yet they
// neither fail the parse nor clear `valid`. The reason pointer may be null.
TEST(BctPageTest, ListsAreKeptAsStoredAndUnorderedColumnsFlagged) {
  // Two dies on one page: the engine's writer makes none such.
  const std::vector<uint8_t> page =
      BadColumnPageBytes(2, 2, {{{3, 0x1234}}, {{5, 5}}, {}, {{1, 2, 3, 9, 4}}});
  BadColumnPage parsed;
  ASSERT_TRUE(ParseBctPage(page, &parsed, nullptr));
  ASSERT_EQ(parsed.lists.size(), 4u);
  EXPECT_EQ(parsed.lists[0].words, (std::vector<uint8_t>{0, 2, 0, 3, 0x12, 0x34}));
  EXPECT_EQ(parsed.lists[0].unorderedAt, -1);
  EXPECT_EQ(parsed.lists[1].unorderedAt, 0);  // 5, 5 is not ascending but kept
  EXPECT_EQ(parsed.lists[1].count, 2);
  EXPECT_EQ(parsed.lists[3].die, 1);
  EXPECT_EQ(parsed.lists[3].plane, 1);
  // In 1, 2, 3, 9, 4 the order breaks at index 3, where 9 is followed by 4.
  EXPECT_EQ(parsed.lists[3].unorderedAt, 3);
  EXPECT_EQ(parsed.lists[3].unorderedColumn, 9);
  EXPECT_EQ(parsed.lists[3].unorderedNext, 4);
  EXPECT_EQ(parsed.largestCount, 5);
  EXPECT_TRUE(parsed.valid);
}

TEST(BctPageTest, CheckByteDecidesValidity) {
  const std::vector<uint8_t> good = EngineBadColumnPage({{7}});
  // The cases below alter fixed places: byte 11 is the low byte of the only column and byte 12 the
  // check byte. This stops the test if that layout moves.
  ASSERT_EQ(platform::GetBe16(&good[4]), 12);
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
    bool valid;
  };
  const Case cases[] = {
      {"as written", 0, 0, true},  // at 0: nothing changed
      {"a column damaged", 11, 8, false},
      {"the check byte damaged", 12, static_cast<uint8_t>(good[12] ^ 1), false},
      {"the check offset pointing elsewhere", 5, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> page = good;
    if (c.at != 0) page[c.at] = c.value;
    BadColumnPage parsed;
    ASSERT_TRUE(ParseBctPage(page, &parsed, nullptr));
    EXPECT_EQ(parsed.valid, c.valid);
    EXPECT_EQ(parsed.lists.size(), 1u);  // the lists are read whatever the verdict
  }
}

// The only list starts at byte 8. A count of 2,043 takes 2 + 4,086 bytes and ends exactly at
// 4,096, leaving no room for a check byte; 2,044 runs over by one column.
TEST(BctPageTest, CountsAndCheckOffsetMustLieInsideThePage) {
  struct Case {
    const char* name;
    size_t page_bytes;
    uint16_t first_count;
    uint16_t check;
    uint8_t dies, planes;
    const char* reason;
  };
  const Case cases[] = {
      {"count past the page", 4096, 2044, 8, 1, 1, "runs past"},
      {"count fills the page exactly", 4096, 2043, 8, 1, 1, "no byte follows"},
      {"check offset past the page", 4096, 0, 4096, 1, 1, "check-byte offset 4096"},
      {"lists beyond the page", 64, 0, 8, 255, 255, "past the page"},
      {"short page", 4, 0, 0, 1, 1, "_BCT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> page = EngineBadColumnPage({{}});
    platform::PutBe16(&page[4], c.check);
    page[6] = c.dies;
    page[7] = c.planes;
    platform::PutBe16(&page[8], c.first_count);
    // The page is cut only after the header fields are written, as they reach byte 9 and the
    // shortest case keeps 4 bytes.
    page.resize(c.page_bytes);
    BadColumnPage parsed;
    // A marker value: after a failed parse it must still be there, so the caller's result is not
    // half overwritten.
    parsed.dies = 0x55;
    std::string reason;
    EXPECT_FALSE(ParseBctPage(page, &parsed, &reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(parsed.dies, 0x55);
  }
}

}  // namespace
}  // namespace preformat::load
