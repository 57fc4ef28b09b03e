/*
 * Pins down the 4096-byte page that BuildBctPage writes from per-plane lists of 16-bit entries,
 * and checks that ParseBctPage reads it back or says why it cannot. A page is an 8-byte header,
 * then for each plane a count followed directly by its entries, multi-byte values high byte first,
 * then a check byte that brings the sum of the bytes to 0 modulo 256. The store tests rest on both
 * functions: Reset sets the sizes, Build makes the page of one channel, bank and die, and Page
 * gives null for a unit that has none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "badcolumn/bct_page.h"
#include "badcolumn/bct_store.h"

namespace sorting {
namespace {

std::vector<uint8_t> Head(const BctPage& page, size_t n) {
  return {page.begin(), page.begin() + n};
}
bool ZeroFrom(const BctPage& page, size_t from) {
  return std::all_of(page.begin() + from, page.end(), [](uint8_t b) { return b == 0; });
}

TEST(BctPageTest, TwoEmptyPlanesByteForByte) {
  BctPage page;
  // The non-zero fill lets ZeroFrom prove that the build clears the unused tail instead of leaving
  // what was there.
  page.fill(0xEE);
  ASSERT_TRUE(BuildBctPage({{}, {}}, &page));
  EXPECT_EQ(Head(page, 13), (std::vector<uint8_t>{0x5F, 0x42, 0x43, 0x54, 0x00, 0x0C, 0x01, 0x02,
                                                  0x00, 0x00, 0x00, 0x00, 0xB9}));
  EXPECT_TRUE(ZeroFrom(page, 13));
}

TEST(BctPageTest, PlaneEntriesInPlaneOrderWithTheirCheckByte) {
  BctPage page;
  ASSERT_TRUE(BuildBctPage({{0x0102}, {}, {0x0A0B, 0x0C0D}}, &page));
  // L = 8 + 4 + 2 + 6 = 20; bytes 0-19 sum to 0x184, so the check byte is 0x7C.
  EXPECT_EQ(Head(page, 21),
            (std::vector<uint8_t>{0x5F, 0x42, 0x43, 0x54, 0x00, 0x14, 0x01, 0x03, 0x00, 0x01, 0x01,
                                  0x02, 0x00, 0x00, 0x00, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0x7C}));
  EXPECT_TRUE(ZeroFrom(page, 21));
  EXPECT_EQ(BctContentLength({{0x0102}, {}, {0x0A0B, 0x0C0D}}), 20u);
}

// L is even, so 4094 is the largest content whose check byte still fits the page.
TEST(BctPageTest, ContentMustLeaveRoomForTheCheckByte) {
  BctPage page;
  // L = 8 + 2 + 2 * 2042 = 4094 = 0x0FFE, so the check byte lands at 4094 and one padding byte
  // remains at 4095.
  ASSERT_TRUE(BuildBctPage({std::vector<uint16_t>(2042, 0x0101)}, &page));
  EXPECT_EQ(page[4], 0x0F);
  EXPECT_EQ(page[5], 0xFE);
  uint8_t sum = 0;
  for (size_t i = 0; i <= 4094; ++i) sum = static_cast<uint8_t>(sum + page[i]);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(page[4095], 0);

  // A refused build must not touch the page, so this fill has to survive all three calls below.
  page.fill(0xEE);
  EXPECT_FALSE(BuildBctPage({std::vector<uint16_t>(2043, 1)}, &page));  // L = 4096
  EXPECT_FALSE(
      BuildBctPage({std::vector<uint16_t>(1000, 1), std::vector<uint16_t>(1200, 1)}, &page));
  // 256 planes of no entries need only 8 + 512 = 520 bytes; the refusal comes from the plane
  // count, which has a single byte in the header.
  EXPECT_FALSE(BuildBctPage(BctPlaneLists(256), &page));
  EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(BctParseTest, ReadsBackWhatWasBuilt) {
  // L = 8 + 3 * 2 + 4 * 2 = 22, so 23 bytes with the check byte are the shortest input that
  // parses.
  const BctPlaneLists lists = {{3, 4, 0x1FF0}, {}, {0xFFFF}};
  BctPage page;
  ASSERT_TRUE(BuildBctPage(lists, &page));
  BctPlaneLists read;
  ASSERT_EQ(ParseBctPage(page.data(), page.size(), &read), BctParse::kOk);
  EXPECT_EQ(read, lists);
  // Only the content and its check byte are needed.
  ASSERT_EQ(ParseBctPage(page.data(), 23, &read), BctParse::kOk);
  EXPECT_EQ(ParseBctPage(page.data(), 22, &read), BctParse::kLengthPastData);
}

TEST(BctParseTest, DamagedPagesNameTheirFault) {
  BctPage good;
  ASSERT_TRUE(BuildBctPage({{5, 6}, {7}}, &good));  // L = 8 + 6 + 4 = 18
  // Each case changes one byte of the good page. Changed lengths and counts upset the byte sum
  // too, yet they expect their own result, so the structure has to be checked before the check
  // byte. L = 4 is shorter than the header; L = 16 cuts off the last entry, while L = 20 leaves
  // two bytes over. Byte 11 is the low byte of entry 5: the structure still holds and only the sum
  // tells.
  const struct {
    size_t at;
    uint8_t value;
    BctParse expected;
  } cases[] = {
      {0, 0x5E, BctParse::kNoSignature},     {3, 0x00, BctParse::kNoSignature},
      {6, 0x02, BctParse::kBadVersion},      {4, 0x20, BctParse::kLengthPastData},
      {5, 0x04, BctParse::kLengthPastData},  {5, 0x10, BctParse::kEntriesMismatch},
      {5, 0x14, BctParse::kEntriesMismatch}, {7, 0x03, BctParse::kEntriesMismatch},
      {7, 0x01, BctParse::kEntriesMismatch}, {9, 0x09, BctParse::kEntriesMismatch},
      {9, 0x7F, BctParse::kEntriesMismatch}, {11, 0x07, BctParse::kBadCheckByte},
      {18, 0x00, BctParse::kBadCheckByte},
  };
  for (const auto& c : cases) {
    BctPage page = good;
    page[c.at] = c.value;
    // A value no case could produce, to show that a failed parse leaves the caller's lists alone.
    BctPlaneLists read = {{42}};
    EXPECT_EQ(ParseBctPage(page.data(), page.size(), &read), c.expected)
        << "byte " << c.at << " = " << int{c.value};
    EXPECT_EQ(read, (BctPlaneLists{{42}})) << "lists filled from a damaged page";
    EXPECT_STRNE(BctParseText(c.expected), "ok");
  }
  BctPlaneLists read;
  // Seven bytes cannot hold the 8-byte header; a null pointer gives the same result whatever size
  // is passed.
  EXPECT_EQ(ParseBctPage(good.data(), 7, &read), BctParse::kTooShort);
  EXPECT_EQ(ParseBctPage(nullptr, 4096, &read), BctParse::kTooShort);
}

TEST(BctStoreTest, EveryChannelBankAndDieHasItsOwnPage) {
  BctStore store;
  ASSERT_TRUE(store.Reset(2, 4, 2));
  for (int channel = 0; channel < 2; ++channel) {
    for (int bank = 0; bank < 4; ++bank) {
      for (int die = 0; die < 2; ++die) {
        // The tag is unique per unit, for example 131 for channel 1, bank 3, die 1. All pages are
        // built before any is read, so two units sharing a slot would show up as a wrong tag.
        const uint16_t tag = static_cast<uint16_t>(channel * 100 + bank * 10 + die);
        ASSERT_TRUE(store.Build(channel, bank, die, {{tag}, {}}));
      }
    }
  }
  for (int channel = 0; channel < 2; ++channel) {
    for (int bank = 0; bank < 4; ++bank) {
      for (int die = 0; die < 2; ++die) {
        const BctPage* page = store.Page(channel, bank, die);
        ASSERT_NE(page, nullptr);
        BctPlaneLists read;
        ASSERT_EQ(ParseBctPage(page->data(), page->size(), &read), BctParse::kOk);
        EXPECT_EQ(read[0][0], channel * 100 + bank * 10 + die);
      }
    }
  }
}

TEST(BctStoreTest, UnitsNotBuiltOrOutsideHaveNoPage) {
  BctStore store;
  ASSERT_TRUE(store.Reset(1, 4, 2));
  ASSERT_TRUE(store.Build(0, 3, 0, {{1}, {2}}));
  EXPECT_NE(store.Page(0, 3, 0), nullptr);
  EXPECT_EQ(store.Page(0, 3, 1), nullptr);  // die 1 not built: no empty page stands in
  // One index at a time is just past its limit, and the last case is negative.
  for (const auto& [channel, bank, die] :
       std::vector<std::tuple<int, int, int>>{{1, 0, 0}, {0, 4, 0}, {0, 0, 2}, {-1, 0, 0}}) {
    EXPECT_EQ(store.Page(channel, bank, die), nullptr) << channel << bank << die;
    EXPECT_FALSE(store.Build(channel, bank, die, {{}, {}})) << channel << bank << die;
  }
  // A page that does not fit leaves the unit without one.
  EXPECT_FALSE(store.Build(0, 3, 0, {std::vector<uint16_t>(2043, 1)}));
  EXPECT_EQ(store.Page(0, 3, 0), nullptr);
  // A new run forgets the pages of the last.
  ASSERT_TRUE(store.Build(0, 1, 1, {{}, {}}));
  // The sizes are the same as before, so it is the call itself that drops the pages, not a change
  // of size.
  ASSERT_TRUE(store.Reset(1, 4, 2));
  EXPECT_EQ(store.Page(0, 1, 1), nullptr);
}

TEST(BctStoreTest, SizesPastWhatTheEngineAddressesAreRefused) {
  const struct {
    int channels, banks, dies;
    bool ok;
  } cases[] = {{4, 4, 16, true},  {1, 1, 1, true},  {5, 1, 1, false}, {1, 5, 1, false},
               {1, 1, 17, false}, {0, 1, 1, false}, {1, 0, 1, false}, {1, 1, 0, false}};
  // The accepted limits are 4 channels, 4 banks and 16 dies, each at least 1. After a refusal
  // channels() is 0, and even an accepted Reset gives no page until one is built.
  for (const auto& c : cases) {
    BctStore store;
    EXPECT_EQ(store.Reset(c.channels, c.banks, c.dies), c.ok)
        << c.channels << "/" << c.banks << "/" << c.dies;
    EXPECT_EQ(store.channels(), c.ok ? c.channels : 0);
    EXPECT_EQ(store.Page(0, 0, 0), nullptr);
  }
}

}  // namespace
}  // namespace sorting
