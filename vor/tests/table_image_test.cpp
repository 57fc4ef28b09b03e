/*
 * Checks the byte-order conversion of two table layouts, the packing of the flags byte, and the
 * choice of blocks with the help of a host callback. The conversion tests plant 0x0102 low byte
 * first at each listed offset and expect the high byte first afterwards, while bytes outside the
 * list must stay as they were. The choice tests share Host and Answer: Host scripts which block is
 * accepted and how others score, and records the proposals so that their order can be checked too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "bit_map.h"
#include "platform/byte_order.h"
#include "table_image.h"

namespace {

using namespace vor::table;
using platform::PutLe16;
using platform::PutLe32;

TEST(TableConversionTest, Layout103SwapsEveryListedFieldAndLeavesCapacities) {
  std::vector<uint8_t> image(kImageBytes, 0);
  std::vector<size_t> fields = {10,  12,  14,  16,  20,  224, 226, 230, 232, 236,
                                238, 242, 244, 277, 281, 286, 288, 292, 294};
  // The same nine fields repeat in four groups 48 bytes apart, so offset 36 stands for 36, 84, 132
  // and 180.
  for (size_t k = 0; k < 4; ++k)
    for (size_t at : {36, 40, 42, 44, 46, 52, 56, 58, 60}) fields.push_back(at + 48 * k);
  for (size_t at : fields) PutLe16(image.data() + at, 0x0102);
  // These four-byte values keep their low byte first in this layout, whereas ConvertLarge turns
  // its own around.
  for (size_t k = 0; k < 4; ++k) PutLe32(image.data() + 62 + 48 * k, 0x11223344);
  // Offset 18 is not in the list, so it must come through unswapped.
  image[18] = 0x10;
  ConvertImage103(image.data());
  for (size_t at : fields) {
    EXPECT_EQ(image[at], 0x01) << at;
    EXPECT_EQ(image[at + 1], 0x02) << at;
  }
  for (size_t k = 0; k < 4; ++k)
    EXPECT_THAT(std::vector<uint8_t>(image.begin() + 62 + 48 * k, image.begin() + 66 + 48 * k),
                ::testing::ElementsAre(0x44, 0x33, 0x22, 0x11));
  EXPECT_EQ(image[18], 0x10);
  EXPECT_EQ(image[19], 0x00);
}

TEST(TableConversionTest, LargeLayoutSwapsFieldsListsAndTheEntryDword) {
  std::vector<uint8_t> r(kLargePageTable, 0);
  // These bytes are list lengths that the conversion reads. With 2 at offset 358, the list at 20
  // covers offsets 20 and 22 and ends before 24.
  r[358] = 2;
  r[264] = 3;
  r[349] = 1;
  r[439] = 2;
  std::vector<size_t> fields = {10,  12,  14,  16,  20,  22,  269, 271, 442, 444,
                                232, 234, 236, 359, 423, 425, 275, 277, 353, 355};
  for (size_t j = 0; j < 8; ++j) fields.push_back(316 + 4 * j);
  // The -4 wraps when it becomes a size_t and the unsigned sum wraps back, so the first group's
  // field lands at 48 - 4 = 44.
  for (size_t k = 0; k < 4; ++k)
    for (size_t at : {-4, 0, 2, 4, 6, 12, 16, 18, 20}) fields.push_back(48 + 48 * k + at);
  for (size_t at : fields) PutLe16(r.data() + at, 0x0102);
  for (size_t k = 0; k < 4; ++k) PutLe32(r.data() + 48 + 48 * k + 26, 0x11223344);
  PutLe16(r.data() + 24, 0x0506);  // past the list of two
  ASSERT_TRUE(ConvertLarge(r.data()));
  for (size_t at : fields) {
    EXPECT_EQ(r[at], 0x01) << at;
    EXPECT_EQ(r[at + 1], 0x02) << at;
  }
  for (size_t k = 0; k < 4; ++k)
    EXPECT_THAT(std::vector<uint8_t>(r.begin() + 74 + 48 * k, r.begin() + 78 + 48 * k),
                ::testing::ElementsAre(0x11, 0x22, 0x33, 0x44));
  EXPECT_EQ(r[24], 0x06);

  // A list that would run into the fields after it is refused and nothing changes.
  std::vector<uint8_t> too_long(kLargePageTable, 0);
  too_long[358] = 5;
  PutLe16(too_long.data() + 10, 0x0102);
  EXPECT_FALSE(ConvertLarge(too_long.data()));
  EXPECT_EQ(too_long[10], 0x02);
}

TEST(TableFlagsTest, CombinesPlaneModeFineResultsAndEcc) {
  struct Case {
    uint32_t mask;
    uint8_t mode, ecc, flags;
  };
  // 0x40 is set in each case. Mask 0x20 adds 0x03, a nonzero ECC value adds 0x20, and modes 32 and
  // 128 add 0x80 while 16 and 31 do not: 0x80 + 0x40 + 0x20 + 0x03 = 0xE3.
  for (const Case& c : {Case{0x20, 32, 0x0A, 0xE3}, Case{0, 16, 2, 0x60}, Case{0x20, 16, 0, 0x43},
                        Case{0, 128, 0, 0xC0}, Case{0, 31, 0, 0x40}})
    EXPECT_EQ(TableFlags(c.mask, c.mode, c.ecc), c.flags) << c.mask << " " << int{c.mode};
}

struct Host {
  std::vector<uint16_t> proposed;
  std::vector<std::pair<uint16_t, uint16_t>> scores;  // block, score
  int accept = -1;
};

// The host callback: context carries the Host, a scripted score is written back into the proposal,
// and 1 accepts the block while 0 refuses it. A block without a scripted score leaves the
// proposal's score untouched.
int Answer(int code, void* record, void* context) {
  auto* host = static_cast<Host*>(context);
  EXPECT_EQ(code, 0);
  auto* proposal = static_cast<BlockProposal*>(record);
  host->proposed.push_back(proposal->block);
  for (const auto& [block, score] : host->scores)
    if (block == proposal->block) proposal->score = score;
  return proposal->block == host->accept ? 1 : 0;
}

TEST(HostChoiceTest, AcceptedBlockElseSmallestScoreFirstOnTies) {
  struct Case {
    const char* name;
    int accept;
    std::vector<std::pair<uint16_t, uint16_t>> scores;
    std::vector<uint16_t> candidates;
    uint16_t chosen;
  };
  std::vector<uint16_t> eleven;
  for (uint16_t b = 0; b < 11; ++b) eleven.push_back(b);
  // Blocks 5 and 7 tie at score 2 and the earlier one wins. In the list of eleven, block 10 has
  // the best score but comes eleventh, after the ten that are considered, so block 4 wins. No
  // candidates at all give 0xFFFF.
  const Case cases[] = {
      {"accepted", 7, {}, {3, 5, 7, 9}, 7},
      {"smallest score", -1, {{3, 9}, {5, 2}, {7, 2}}, {3, 5, 7}, 5},
      {"only ten refused kept", -1, {{10, 0}, {4, 1}}, eleven, 4},
      {"none", -1, {}, {}, 0xFFFF},
  };
  for (const Case& c : cases) {
    Host host;
    host.accept = c.accept;
    host.scores = c.scores;
    // Candidates without a score of their own get 100, too high to beat the scripted ones.
    for (uint16_t b : c.candidates)
      if (std::none_of(c.scores.begin(), c.scores.end(), [&](auto& s) { return s.first == b; }))
        host.scores.push_back({b, 100});
    EXPECT_EQ(ChooseBlock(c.candidates, Answer, &host), c.chosen) << c.name;
  }
}

TEST(HostChoiceTest, SystemBlockFromTheTopAndEvenWithoutTheHostUnderBit4) {
  // A set bit rules a block out, so only 3, 5, 6 and 9 can be chosen.
  std::vector<uint8_t> map(2, 0xFF);
  for (uint32_t b : {3u, 5u, 6u, 9u}) vor::ClearBit(map.data(), b);
  Host host;
  host.accept = 5;
  EXPECT_EQ(ChooseSystemBlock(map.data(), 16, false, Answer, &host), 5);
  EXPECT_THAT(host.proposed, ::testing::ElementsAre(9, 6, 5));
  Host silent;
  // With the flag true the host is never asked, and the result is 6, the only even number among
  // the free blocks.
  EXPECT_EQ(ChooseSystemBlock(map.data(), 16, true, Answer, &silent), 6);
  EXPECT_TRUE(silent.proposed.empty());
}

TEST(PinfTest, PageAtAGroupEdgeAndABlockInTheFirstOfEachStretch) {
  std::vector<uint8_t> pages(vor::MapBytes(256), 0);
  vor::SetBit(pages.data(), 0);
  std::vector<uint8_t> blocks(vor::MapBytes(4096), 0);
  vor::SetBit(blocks.data(), 0);
  vor::SetBit(blocks.data(), 1);
  Host host;
  host.accept = 66;
  for (uint16_t b = 2; b < 5; ++b) host.scores.push_back({b, 50});
  uint8_t at[6];
  uint16_t chosen = 0;
  // n = 192: s = 4, blocks below 1,024 whose number modulo 64 is below 5.
  ASSERT_TRUE(FindPinf(at, PinfRule{192, 4096, 256}, pages.data(), blocks.data(), 0, Answer, &host,
                       &chosen));
  EXPECT_EQ(chosen, 66);
  EXPECT_THAT(host.proposed, ::testing::ElementsAre(2, 3, 4, 64, 65, 66));
  // The location is stored high byte first: block 66, then page 63. Page 0 is marked in the page
  // map, so it cannot be used.
  EXPECT_THAT(at, ::testing::ElementsAre(0, 66, 0, 63, 0, 0));
  // Fewer than 64 PINF pages leave no block spacing: the location stays unset.
  EXPECT_FALSE(FindPinf(at, PinfRule{32, 4096, 256}, pages.data(), blocks.data(), 0, Answer, &host,
                        nullptr));
  // The buffer still held the location found above, so this also shows that a failed search
  // overwrites it.
  EXPECT_THAT(at, ::testing::Each(0xFF));
}

}  // namespace
