/*
 * Checks the lists that sort a block's pages into first, second and third pages per pairing type,
 * through two interfaces: the C-style PagePair functions working on a CPagePairTable holder, and
 * the CPairedPageMap class with its lower-page bitmap. A table of expected lengths drives the
 * per-type tests, which create a holder, copy its lists into sentinel-filled arrays and destroy
 * the holder again. Hand-written heads and tails then pin the order within chosen lists. The
 * remaining tests cover refusals: too little room, null arguments, unknown types, and writes that
 * must stay inside the caller's buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "pairing/page_pair_functions.h"
#include "pairing/page_pair_rule.h"
#include "pairing/paired_page_map.h"

namespace sorting {
namespace {

constexpr int kCapacity = CPairedPageMap::kListCapacity;
constexpr int kRefused = -1;  // the type has no such list

// Expected figures for one pairing type. A length of 0 and kRefused are different outcomes: with 0
// the list function succeeds and reports an empty list, with kRefused it returns 0 and leaves the
// array as it was. Lengths count no-page markers too, so they can add up to more than the pages:
// type 9 has 132 + 130 + 126 = 388 entries for 384 pages, four of them markers.
struct TypeRow {
  int type;
  int bits;
  int pages;
  int first;
  int second;
  int third;
};

// Bits per cell, pages per block and the list lengths of every pairing type.
constexpr TypeRow kTypes[] = {
    {1, 2, 256, 128, 128, kRefused},
    {2, 2, 128, 66, 66, kRefused},
    {3, 2, 128, 64, 64, kRefused},
    {4, 2, 128, 64, 64, kRefused},
    {5, 3, 192, 64, 64, 64},
    {6, 3, 192, 64, 64, 64},
    {7, 3, 258, 86, 86, 86},
    {8, 3, 256, 86, 86, 84},
    {9, 3, 384, 132, 130, 126},
    {10, 2, 512, 260, 252, kRefused},
    {11, 2, 256, 132, 124, kRefused},
    {12, 2, 256, 128, 128, kRefused},
    {13, 3, 192, 64, kRefused, kRefused},
    {14, 3, 258, 86, kRefused, kRefused},
    {15, 2, 512, 256, 256, kRefused},
    {16, 3, 256, 86, kRefused, kRefused},
    {17, 3, 768, 260, 0, kRefused},
    {18, 2, 512, 260, 252, kRefused},
    {19, 2, 128, 64, 64, kRefused},
    {129, 2, 256, 128, kRefused, kRefused},
    {255, 3, 256, 128, 128, kRefused},
};

// One list through the C-style functions: its entries (count of them), or nothing when refused.
struct Listed {
  // These starting values are what a refused call leaves behind, so a count of -1 shows that the
  // function did not store one.
  int result = 0;
  int count = -1;
  std::vector<uint16_t> entries;  // all kCapacity entries of the array
};

using ListFunction = int (*)(CPagePairTable*, uint16_t*, int, int*);

// Fills the array with 0x1234 before the call, a value that differs from the 0xFFFF fill, so a
// check can tell an untouched entry from one the function filled. The entries are copied out, so
// the result stays usable after the holder is destroyed.
Listed GetList(CPagePairTable* holder, ListFunction function) {
  Listed listed;
  listed.entries.assign(kCapacity, 0x1234);
  listed.result = function(holder, listed.entries.data(), kCapacity, &listed.count);
  return listed;
}

class PagePairTypeTest : public ::testing::TestWithParam<TypeRow> {
 protected:
  void SetUp() override { holder_ = PagePairCreate(GetParam().type); }
  // Destroying a null holder returns 0, so this also fails when the creation in SetUp gave
  // nothing.
  void TearDown() override { EXPECT_EQ(PagePairDestroy(holder_), 1); }
  CPagePairTable* holder_ = nullptr;
};

// Compares one list with its expected length. It returns void because the ASSERT macros need that,
// and a failed ASSERT leaves only this helper, so the caller goes on to its next list.
void ExpectLength(const Listed& listed, int expected, const char* which) {
  if (expected == kRefused) {
    EXPECT_EQ(listed.result, 0) << which;
    EXPECT_TRUE(std::all_of(listed.entries.begin(), listed.entries.end(),
                            [](uint16_t e) { return e == 0x1234; }))
        << which << " list refused but written";
    return;
  }
  ASSERT_EQ(listed.result, 1) << which;
  EXPECT_EQ(listed.count, expected) << which;
  // Everything past the list is the 0xFFFF fill.
  EXPECT_TRUE(std::all_of(listed.entries.begin() + expected, listed.entries.end(), [](uint16_t e) {
    return e == kNoPage;
  })) << which;
}

TEST_P(PagePairTypeTest, ListsHaveTheLengthsOfTheirType) {
  const TypeRow& row = GetParam();
  ASSERT_NE(holder_, nullptr);
  EXPECT_EQ(PagePairBitsPerCell(holder_), row.bits);
  // Stops the test here, since the next check dereferences the rule.
  ASSERT_NE(holder_->rule(), nullptr);
  EXPECT_EQ(holder_->rule()->pages_per_block(), row.pages);
  ExpectLength(GetList(holder_, PagePairGetFirstList), row.first, "first");
  ExpectLength(GetList(holder_, PagePairGetSecondList), row.second, "second");
  ExpectLength(GetList(holder_, PagePairGetThirdList), row.third, "third");
}

// The lists together hold every page of the block once, besides the no-page markers; the
// types that list only part of their block hold distinct pages of it.
TEST_P(PagePairTypeTest, ListsTogetherHoldEveryPageOnce) {
  const TypeRow& row = GetParam();
  const bool partial =
      row.type == 13 || row.type == 14 || row.type == 16 || row.type == 17 || row.type == 129;
  // Type 2 marks a missing page with 255, which cannot be a page of its 128-page block. The value
  // cannot be skipped for every type, because in a 256-page block such as type 1's, 255 is the
  // last real page. For type 2, 66 first entries and 66 second entries less four markers give 128
  // pages.
  const uint16_t marker = row.type == 2 ? 255 : kNoPage;
  std::map<uint16_t, int> seen;
  for (ListFunction function :
       {PagePairGetFirstList, PagePairGetSecondList, PagePairGetThirdList}) {
    const Listed listed = GetList(holder_, function);
    if (listed.result == 0) continue;
    for (int i = 0; i < listed.count; ++i) {
      if (listed.entries[i] != marker) ++seen[listed.entries[i]];
    }
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.begin()->first, 0);
  for (const auto& [page, times] : seen) EXPECT_EQ(times, 1) << "page " << page;
  if (partial) {
    EXPECT_LT(seen.rbegin()->first, row.pages);
    EXPECT_LT(seen.size(), static_cast<size_t>(row.pages));
  } else {
    // Each page was seen once, so this count together with a lowest page of 0 and a highest of
    // pages - 1 leaves no room for a gap.
    EXPECT_EQ(seen.size(), static_cast<size_t>(row.pages));
    EXPECT_EQ(seen.rbegin()->first, row.pages - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, PagePairTypeTest, ::testing::ValuesIn(kTypes),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

std::vector<uint16_t> Head(const Listed& listed, size_t n) {
  return {listed.entries.begin(), listed.entries.begin() + static_cast<long>(n)};
}
// Counts back from the end of the list rather than of the array, whose remainder is fill. The list
// must have been granted and hold at least n entries; with a count of -1 the range would start
// before the array.
std::vector<uint16_t> Tail(const Listed& listed, size_t n) {
  return {listed.entries.begin() + listed.count - static_cast<long>(n),
          listed.entries.begin() + listed.count};
}

TEST(PagePairListsTest, ListsStartAndEndInTheOrderOfTheirType) {
  const struct {
    int type;
    ListFunction function;
    std::vector<uint16_t> head;
    std::vector<uint16_t> tail;
  } cases[] = {
      {1, PagePairGetFirstList, {0, 1, 2, 3, 6, 7, 10, 11}, {246, 247, 250, 251}},
      {1, PagePairGetSecondList, {4, 5, 8, 9}, {249, 252, 253, 254, 255}},
      {2, PagePairGetSecondList, {255, 255, 6, 7, 10}, {126, 127, 255, 255}},
      {5, PagePairGetThirdList, {5, 8, 11}, {188, 190, 191}},
      {7, PagePairGetThirdList, {5, 8}, {254, 256, 257}},
      {8, PagePairGetSecondList, {4, 5, 8, 9, 14, 15}, {248, 249, 252, 253}},
      {9, PagePairGetFirstList, {0, 1, 2, 3, 4, 5, 8, 9, 14}, {374, 375, 380, 381}},
      {9, PagePairGetSecondList, {kNoPage, kNoPage, 6, 7, 10, 11}, {382, 383}},
      {9, PagePairGetThirdList, {kNoPage, kNoPage, 12, 13}, {378, 379}},
      {17, PagePairGetFirstList, {0, 1, 2, 3, 4, 5, 8, 9}, {758, 759, 764, 765}},
      {18, PagePairGetFirstList, {0, 1, 2, 3, 4, 5, 7, 8, 10, 11, 14}, {507, 509, 510}},
      {18, PagePairGetSecondList, {6, 9, 12, 13, 16}, {505, 508, 511}},
      {19, PagePairGetFirstList, {0, 2, 3, 5}, {123, 125}},
      {19, PagePairGetSecondList, {1, 4, 6}, {126, 127}},
  };
  for (const auto& c : cases) {
    CPagePairTable* holder = PagePairCreate(c.type);
    const Listed listed = GetList(holder, c.function);
    // Destroyed before the ASSERT below, which would otherwise leave the test with the holder
    // still allocated.
    PagePairDestroy(holder);
    ASSERT_EQ(listed.result, 1) << "type " << c.type;
    EXPECT_EQ(Head(listed, c.head.size()), c.head) << "type " << c.type;
    EXPECT_EQ(Tail(listed, c.tail.size()), c.tail) << "type " << c.type;
  }
}

// An empty list still counts as success: the sentinels are replaced by the no-page fill over the
// whole array, whereas a refusal would leave them standing.
TEST(PagePairListsTest, Type17SecondListSucceedsWithNothingWritten) {
  CPagePairTable* holder = PagePairCreate(17);
  const Listed listed = GetList(holder, PagePairGetSecondList);
  PagePairDestroy(holder);
  EXPECT_EQ(listed.result, 1);
  EXPECT_EQ(listed.count, 0);
  EXPECT_TRUE(std::all_of(listed.entries.begin(), listed.entries.end(),
                          [](uint16_t e) { return e == kNoPage; }));
}

// A list longer than the room given is refused whole instead of running past the array.
TEST(PagePairListsTest, CapacityBelowTheListLengthIsRefusedUntouched) {
  CPagePairTable* holder = PagePairCreate(10);
  // Type 10's first list has 260 entries, so 260 is the smallest room that is accepted and 259 the
  // largest that is refused.
  std::array<uint16_t, 260> exact{};
  std::array<uint16_t, 259> short_by_one{};
  short_by_one.fill(7);
  int count = -1;
  EXPECT_EQ(PagePairGetFirstList(holder, exact.data(), 260, &count), 1);
  EXPECT_EQ(count, 260);
  count = -1;
  EXPECT_EQ(PagePairGetFirstList(holder, short_by_one.data(), 259, &count), 0);
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(
      std::all_of(short_by_one.begin(), short_by_one.end(), [](uint16_t e) { return e == 7; }));
  // A null array is refused even when the stated capacity would be enough.
  EXPECT_EQ(PagePairGetFirstList(holder, nullptr, 512, &count), 0);
  PagePairDestroy(holder);
}

TEST(PagePairHolderTest, UnknownTypeKeepsAHolderWithoutRule) {
  // The values next to the known types 1 to 19, 129 and 255, plus -1, which would turn into the
  // known type 255 if it were cut down to a byte.
  for (int type : {0, 20, 128, 254, 256, -1}) {
    CPagePairTable table;
    EXPECT_EQ(table.SetType(type), 0) << type;
    CPagePairTable* holder = PagePairCreate(type);
    // An unknown type still yields a holder, so callers have to look at the rule or the results to
    // notice it, and must destroy it as usual.
    ASSERT_NE(holder, nullptr) << type;
    EXPECT_EQ(holder->rule(), nullptr);
    EXPECT_EQ(PagePairBitsPerCell(holder), 0);
    EXPECT_EQ(GetList(holder, PagePairGetFirstList).result, 0);
    EXPECT_EQ(GetList(holder, PagePairGetSecondList).result, 0);
    EXPECT_EQ(PagePairDestroy(holder), 1);
  }
}

TEST(PagePairHolderTest, SetTypeReplacesTheRuleAndAnUnknownTypeDropsIt) {
  CPagePairTable table;
  EXPECT_EQ(table.SetType(4), 1);
  EXPECT_EQ(table.rule()->pages_per_block(), 128);
  EXPECT_EQ(table.SetType(9), 1);
  EXPECT_EQ(table.rule()->pages_per_block(), 384);
  EXPECT_EQ(table.SetType(40), 0);
  EXPECT_EQ(table.rule(), nullptr);
}

TEST(PagePairHolderTest, NullHolderGivesZero) {
  uint16_t list[4];
  int count = 0;
  EXPECT_EQ(PagePairDestroy(nullptr), 0);
  EXPECT_EQ(PagePairBitsPerCell(nullptr), 0);
  EXPECT_EQ(PagePairGetFirstList(nullptr, list, 4, &count), 0);
  EXPECT_EQ(PagePairGetSecondList(nullptr, list, 4, &count), 0);
  EXPECT_EQ(PagePairGetThirdList(nullptr, list, 4, &count), 0);
}

// Type 0 is accepted here, although a CPagePairTable refuses it. Having no list of its own, it
// takes the requested 256 as its length and counts each page as a lower page, hence the zero bits.
// Entry 256 and byte 32 lie just past the request and must keep their sentinels.
TEST(PairedPageMapTest, TypeZeroIsTheIdentityWithAnAllZeroBitmap) {
  CPairedPageMap map(0);
  EXPECT_EQ(map.BitsPerCell(), 0);
  std::vector<uint16_t> list(kCapacity, 0x1234);
  int count = 0;
  ASSERT_EQ(map.GetLowerPages(list.data(), 256, &count), 1);
  EXPECT_EQ(count, 256);
  for (int p = 0; p < 256; ++p) EXPECT_EQ(list[p], p);
  EXPECT_EQ(list[256], 0x1234);

  std::vector<uint8_t> bitmap(33, 0xA5);
  ASSERT_EQ(map.GetLowerPageBitmap(bitmap.data(), 256, &count), 1);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(std::vector<uint8_t>(bitmap.begin(), bitmap.begin() + 32), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(bitmap[32], 0xA5);
}

TEST(PairedPageMapTest, LowerPageBitmapClearsTheLowerPages) {
  CPairedPageMap map(2);
  EXPECT_EQ(map.BitsPerCell(), 2);
  std::vector<uint8_t> bitmap(17, 0x11);
  int count = 0;
  ASSERT_EQ(map.GetLowerPageBitmap(bitmap.data(), 128, &count), 1);
  EXPECT_EQ(count, 66);
  // Pages 0-5 lower, 6 and 7 upper; then 8, 9 lower, 10, 11 upper, ...
  EXPECT_EQ(bitmap[0], 0xC0);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(bitmap[i], 0xCC) << i;
  EXPECT_EQ(bitmap[16], 0x11);
}

// Listed pages past the bitmap's pages are skipped, never written past its bytes.
TEST(PairedPageMapTest, LowerPageBitmapSkipsPagesPastItsLength) {
  CPairedPageMap map(18);
  std::vector<uint8_t> bitmap(40, 0x11);
  int count = 0;
  ASSERT_EQ(map.GetLowerPageBitmap(bitmap.data(), 20, &count), 1);
  // The count is the length of the whole list, not the number of pages that fitted into the
  // bitmap.
  EXPECT_EQ(count, 260);
  // Lower pages below 20: 0-5, 7, 8, 10, 11, 14, 15, 18, 19.
  EXPECT_EQ(bitmap[0], 0x40);
  EXPECT_EQ(bitmap[1], 0x32);
  // Twenty pages take three bytes. Pages 18 and 19 clear bits 2 and 3 of the last one, and the
  // bits of pages 20 to 23 stay set although they lie past the requested length.
  EXPECT_EQ(bitmap[2], 0xF3);
  EXPECT_EQ(bitmap[3], 0x11);
}

TEST(PairedPageMapTest, PairListsComeFromTheRule) {
  CPairedPageMap map(7);
  EXPECT_EQ(map.type(), 7);
  EXPECT_EQ(map.BitsPerCell(), 3);
  std::vector<uint16_t> list(kCapacity);
  int count = 0;
  ASSERT_EQ(map.GetSecondPages(list.data(), kCapacity, &count), 1);
  EXPECT_EQ(count, 86);
  EXPECT_EQ(list[85], 255);
  ASSERT_EQ(map.GetThirdPages(list.data(), kCapacity, &count), 1);
  EXPECT_EQ(list[85], 257);
  // Unlike type 0, an unknown type has no identity fallback, so both the list and the bitmap are
  // refused.
  CPairedPageMap unknown(99);
  EXPECT_EQ(unknown.GetLowerPages(list.data(), kCapacity, &count), 0);
  EXPECT_EQ(unknown.GetLowerPageBitmap(reinterpret_cast<uint8_t*>(list.data()), 64, &count), 0);
}

}  // namespace
}  // namespace sorting
