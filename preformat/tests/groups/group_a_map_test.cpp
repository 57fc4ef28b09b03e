// The group A page map: pages good on every CE, merged with the group page table; the SLC page
// group setup that copies it to every group; the masking of the other plane.
#include "groups/group_a_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "groups/group_buffer.h"
#include "groups/slc_groups.h"
#include "groups_fixture.h"
#include "tables/block_maps.h"

namespace preformat {
namespace {

using testing::GroupsRun;
using ::testing::HasSubstr;
using V = std::vector<uint16_t>;

// Both ends are included: `Range(0, 32, 2)` gives the 17 pages 0, 2 ... 32. The counter is wider
// than the pages, so a `last` of 0xFFFF would still end the loop instead of wrapping to 0.
V Range(uint16_t first, uint16_t last, uint16_t step = 1) {
  V pages;
  for (uint32_t p = first; p <= last; p += step) pages.push_back(static_cast<uint16_t>(p));
  return pages;
}

// Takes only the first `count` entries; what lies behind them in the fixed array is not part of
// the list.
V List(const GroupAMap& map) {
  return V(map.pages.begin(), map.pages.begin() + map.count);
}

// A set bit means bad, lowest bit first: page 17 is bit 1 of byte 2. Call it after GoodTables,
// which resets the image and would wipe the mark.
void MarkPageBad(GroupsRun& r, int ce, uint16_t page) {
  const std::span<uint8_t> map = GroupPageMap(r.Image(ce), r.Descriptor(ce), 0);
  map[page / 8u] |= static_cast<uint8_t>(1u << (page % 8));
}

// Each bad page is bad on one CE only, page 3 on CE 1 and page 17 on CE 0, yet both must go: 39 of
// the 41 pages stay.
TEST(GroupAMapTest, CellTypeZeroListsThePagesGoodOnEveryCe) {
  GroupsRun r;
  testing::GoodTables(r.run.imageFinal.get(), Range(0, 40));
  MarkPageBad(r, 1, 3);
  MarkPageBad(r, 0, 17);
  ASSERT_TRUE(GenerateShortMap(r.run));
  V expected = Range(0, 40);
  std::erase(expected, 3);
  std::erase(expected, 17);
  EXPECT_EQ(List(r.run.shortMap), expected);
  // One entry past the list must read as the end mark, so a walk by index can stop without the
  // count.
  EXPECT_EQ(r.run.shortMap.Page(expected.size()), GroupAMap::kNoPage);
  EXPECT_EQ(r.run.shortMap.bitCount, 256);
  // The bitmap is all bad but the listed pages.
  EXPECT_EQ(r.run.shortMap.bitmap[0], 0x08);
  // Page 17 is bit 1 of byte 2, hence 0x02 with the rest of the byte good.
  EXPECT_EQ(r.run.shortMap.bitmap[2], 0x02);
  // Of pages 40 to 47 only page 40 is listed, so bit 0 is clear and the seven others are set.
  EXPECT_EQ(r.run.shortMap.bitmap[5], 0xFE);
  EXPECT_EQ(r.run.shortMap.bitmap[31], 0xFF);
}

// For cell type 7, option 0 keeps the even pages and option 1 the odd ones. Pages 0 to 33 hold 17
// even pages, enough to replace the list; pages 0 to 31 hold just 16, so all 32 stay listed. Cell
// type 0 leaves the list whole whatever the option.
TEST(GroupAMapTest, MergeReplacesListAndCountOnlyAboveSixteenPages) {
  const struct {
    const char* name;
    uint8_t cell_type;
    uint8_t options;
    V good;
    V expected;
  } cases[] = {
      {"17 group A pages", 7, 0, Range(0, 33), Range(0, 32, 2)},
      {"16 group A pages keep the old map", 7, 0, Range(0, 31), Range(0, 31)},
      {"group B", 7, 1, Range(0, 40), Range(1, 39, 2)},
      {"no restriction", 0, 1, Range(0, 10), Range(0, 10)},
  };
  for (const auto& c : cases) {
    GroupsRun r;
    r.info.cellType = c.cell_type;
    r.info.options = c.options;
    testing::GoodTables(r.run.imageFinal.get(), c.good);
    ASSERT_TRUE(GenerateShortMap(r.run)) << c.name;
    EXPECT_EQ(List(r.run.shortMap), c.expected) << c.name;
    EXPECT_EQ(r.run.shortMap.count, c.expected.size()) << c.name;
  }
}

// Pages 0 to 40 are good on both CEs, so the failure comes from the merge and not from an empty
// page map.
TEST(GroupAMapTest, ACellTypeWithoutTableFailsTheMap) {
  GroupsRun r;
  r.info.cellType = 99;
  testing::GoodTables(r.run.imageFinal.get(), Range(0, 40));
  EXPECT_FALSE(GenerateShortMap(r.run));
  EXPECT_THAT(r.log.Text(), HasSubstr("< Fail > - Merge GroupA Page"));
}

// The fixture's images have no good page at all, so every page listed here must come from the
// buffer. Byte 0 frees pages 0 to 7, the high half of byte 1 pages 12 to 15, the low half of byte
// 2 pages 16 to 19.
TEST(GroupAMapTest, TlcPageGroupsTakeGroupBufferZerosBitmap) {
  GroupsRun r;
  r.info.isTlc = 1;
  r.info.multiPageGroup = 1;
  GroupBufferView buffer(r.context.GroupBuffers[0]);
  const std::span<uint8_t> bitmap = buffer.PageBitmap();
  std::fill(bitmap.begin(), bitmap.end(), 0xFF);
  bitmap[0] = 0x00;
  bitmap[1] = 0x0F;
  bitmap[2] = 0xF0;
  ASSERT_TRUE(GenerateShortMap(r.run));
  // With page groups the CEs' page maps give way to group buffer 0's.
  V expected = Range(0, 7);
  for (uint16_t p : Range(12, 19)) expected.push_back(p);
  EXPECT_EQ(List(r.run.shortMap), expected);
  EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), r.run.shortMap.bitmap.begin()));
}

TEST(SlcGroupsTest, MlcGroupsShareTheGroupAMapAndTakeTheirSlcPages) {
  GroupsRun r;
  r.info.multiPageGroup = 1;
  r.info.cellType = 7;
  r.state.numberOfPBD = 2;
  // The fixture fills in page group 0 only; a second group needs its own geometry before the setup
  // runs.
  r.state.pageGroup[1].pagesPerBlock = 256;
  r.state.pageGroup[1].sectorsPerPage = 4;
  testing::GoodTables(r.run.imageFinal.get(), Range(0, 99));
  // Page 50 is bad in group 1 on CE 1 only: the OR over groups and CEs drops it.
  r.Image(1).blockMapping[1][64 + 50 / 8] |= 1u << (50 % 8);
  ASSERT_TRUE(PrepareSlcGroups(r.run));
  // Pages 0 to 98 hold 50 even pages; without page 50 there are 49.
  V expected = Range(0, 98, 2);
  std::erase(expected, 50);
  for (size_t g = 0; g < 2; ++g) {
    GroupBufferView buffer(r.context.GroupBuffers[g]);
    ASSERT_EQ(buffer.ListCount(), expected.size()) << g;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(buffer.ListEntry(i), expected[i]);
    EXPECT_EQ(buffer.ListEntry(expected.size()), 0xFFFF);
    EXPECT_EQ(buffer.BitCount(), 256);
    // The odd pages 1, 3, 5 and 7 are marked bad, which gives 0xAA.
    EXPECT_EQ(buffer.PageBitmap()[0], 0xAA) << g;
    EXPECT_EQ(buffer.PageBitmap()[6], 0xAE) << g;  // page 50 out
  }
  EXPECT_EQ(r.run.slcPages.slcPagesPerBlock[0], 2 * 49);
  // The sectors follow the group's own page size: 98 pages of 4 sectors make 392.
  EXPECT_EQ(r.run.slcPages.slcSectorsPerBlock[1], 4u * 2 * 49);
  EXPECT_EQ(uint16_t{r.state.pageGroup[1].pagesPerBlock}, 2 * 49);
  EXPECT_FALSE(BlockBad(r.Image(0).badBlockBitmap, 1))
      << "no masking without forceOnePG and forceOnePlane";
}

// The parity of the info block picks the plane that stays: with block 10 the odd blocks are
// masked, with block 7 the even ones. Only entry 0 of the info blocks is set, and both CEs must
// follow it. The mask has to agree in four places: the bad block bitmap, the block map of group 0,
// the PGT nibbles and the group buffer.
TEST(SlcGroupsTest, ForcedOnePlaneMasksTheBlocksOfTheOtherPlane) {
  for (uint16_t info_block : {10, 7}) {
    GroupsRun r;
    r.info.multiPageGroup = r.info.forceOnePG = r.info.forceOnePlane = 1;
    r.info.isTlc = 1;
    r.state.fwPINFBlockNo[0].block = info_block;
    ASSERT_TRUE(PrepareSlcGroups(r.run));
    for (int ce = 0; ce < 2; ++ce) {
      for (uint32_t b = 0; b < 64; ++b) {
        const bool masked = (b & 1u) != (info_block & 1u);
        EXPECT_EQ(BlockBad(r.Image(ce).badBlockBitmap, b), masked) << b;
        EXPECT_EQ(BlockBad(BmtBitmap(r.Image(ce), r.Descriptor(ce), 0), b), masked) << b;
        EXPECT_EQ(PgtNibble(r.Image(ce), r.Descriptor(ce), b) == 0xF, masked) << b;
        EXPECT_EQ(GroupBufferView(r.context.GroupBuffers[1]).BlockMarked(b), masked) << b;
      }
    }
  }
}

}  // namespace
}  // namespace preformat
