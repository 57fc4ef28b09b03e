// The two system blocks: the first two free plane groups of CE 0, or the older table's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "capacity/system_blocks.h"
#include "step_fixture.h"
#include "tables/block_maps.h"

namespace preformat {
namespace {

using ::testing::HasSubstr;
using testing::StepFixture;

std::vector<uint32_t> BadBlocks(const TableImage::Ce& ce, uint32_t blocks) {
  std::vector<uint32_t> bad;
  for (uint32_t b = 0; b < blocks; ++b)
    if (BlockBad(ce.badBlockBitmap, b)) bad.push_back(b);
  return bad;
}

TEST(SystemBlocksTest, TheFirstTwoFreePlaneGroupsAreTakenAndMarkedWithTheInformationBlocks) {
  const struct {
    const char* what;
    uint8_t planes;
    uint32_t force_one_plane;
    bool information_blocks;  // at 10 and 13; else left unset by the host (0xFFFF)
    uint16_t first, second;
    std::vector<uint32_t> bad;  // CE 0's bitmap afterwards, blocks 1 and 4 bad before
  } cases[] = {
      {"two planes", 2, 0, true, 2, 6, {1, 2, 3, 4, 6, 7, 10, 11, 12, 13}},
      {"four planes walk as pairs", 4, 0, true, 2, 6, {1, 2, 3, 4, 6, 7, 10, 11, 12, 13}},
      {"forced to one plane", 2, 1, true, 0, 2, {0, 1, 2, 4, 10, 13}},
      {"no information blocks", 2, 0, false, 2, 6, {1, 2, 3, 4, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StepFixture f(2, 64, c.planes);
    f.info.forceOnePlane = c.force_one_plane;
    f.MarkBad(0, {1, 4});
    if (c.information_blocks) {
      f.state.fwPINFBlockNo[0].block = 10;
      f.state.fwPINFBlockNo[1].block = 13;
    }
    ASSERT_TRUE(capacity::AllocateSystemBlocks(*f.run, *f.run->image1p, f.state, c.planes));
    const capacity::SystemBlocks blocks = capacity::SystemBlocksOf(f.state);
    EXPECT_EQ(blocks.first, c.first);
    EXPECT_EQ(blocks.second, c.second);
    EXPECT_EQ(BadBlocks(f.Ce1p(0), 64), c.bad);
    EXPECT_TRUE(BadBlocks(f.Ce1p(1), 64).empty());  // CE 1 keeps its blocks
    EXPECT_EQ(f.state.numberOfDevices, 2);
    EXPECT_EQ(f.state.numberOfChannels, 2);
    EXPECT_EQ(f.state.numberOfBanks, 1);
  }
}

// Three-bit-cell flash with page groups hands its SLC blocks out of the SLC table's offer, which
// the sorting made without knowing the system blocks: the information and system blocks' plane
// groups leave CE 0's offer of every group, so that the SLC block page never names a block that
// holds the controller's own pages.
TEST(SystemBlocksTest, TheKeptBlocksLeaveTheSlcOfferOfThreeBitCellFlash) {
  const struct {
    const char* what;
    uint8_t planes;
    uint32_t force_one_plane;
    bool older_layout;             // the older table names system blocks 6 and 8 itself
    std::vector<uint16_t> in_use;  // CE 0's SLC blocks of each group afterwards
  } cases[] = {
      {"two planes", 2, 0, false, {6, 8, 14}},
      {"forced to one plane", 2, 1, false, {3, 4, 5}},
      {"the older table's own system blocks", 2, 0, true, {2, 4, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StepFixture f(2, 64, c.planes, 2);
    f.info.isTlc = 1;
    f.info.multiPageGroup = 1;
    f.info.forceOnePlane = c.force_one_plane;
    f.info.slcBlocksPerPG = 3;
    f.MarkBad(0, {1});
    f.state.fwPINFBlockNo[0].block = 10;
    f.state.fwPINFBlockNo[1].block = 13;
    if (c.older_layout) {
      f.context.Ces[0].descriptor.layoutVersion = 0x10;
      f.context.Ces[0].descriptor.systemBlocks = {6, 8, 9, 0};
    }
    // The SLC table offers blocks 2 to 19 of both CEs in both groups.
    for (int n = 0; n < 2; ++n) {
      TableImage::Slc& slc = f.Ce1p(n).slc;
      slc.loaded = true;
      slc.badBlockBitmap.fill(0);
      for (auto& offered : slc.blocks) {
        offered.clear();
        for (uint16_t b = 2; b < 20; ++b) offered.push_back(b);
      }
    }
    const int planes = c.force_one_plane != 0 ? 1 : c.planes;
    ASSERT_TRUE(capacity::AllocateSystemBlocks(*f.run, *f.run->image1p, f.state, c.planes));
    const capacity::SystemBlocks kept = capacity::SystemBlocksOf(f.state);
    const TableImage::Slc& slc = f.Ce1p(0).slc;
    for (size_t g = 0; g < 2; ++g) {
      const std::vector<uint16_t> in_use = slc.InUse(g, f.info.slcBlocksPerPG, planes);
      EXPECT_EQ(in_use, c.in_use) << "group " << g;
      for (uint32_t block : {uint32_t{kept.first}, uint32_t{kept.second}, 10u, 13u}) {
        const uint32_t first = block / planes * planes;
        for (uint32_t b = first; b < first + static_cast<uint32_t>(planes); ++b) {
          EXPECT_EQ(std::count(slc.blocks[g].begin(), slc.blocks[g].end(), b), 0)
              << "block " << b << " still offered in group " << g;
          EXPECT_TRUE(BlockBad(slc.badBlockBitmap, b)) << "block " << b;
        }
      }
    }
    EXPECT_EQ(f.Ce1p(1).slc.blocks[0].size(), 18u);  // CE 1 keeps its offer
  }
}

TEST(SystemBlocksTest, FewerThanTwoFreePlaneGroupsFail) {
  StepFixture f(1, 4, 2);
  f.MarkBad(0, {1});
  EXPECT_FALSE(capacity::AllocateSystemBlocks(*f.run, *f.run->image1p, f.state, 2));
  EXPECT_THAT(f.log.Text(), HasSubstr("< Fail >"));
}

TEST(SystemBlocksTest, TheOlderTableNamesItsOwnSystemBlocks) {
  StepFixture f(1, 200, 2);
  f.context.Ces[0].descriptor.layoutVersion = 0x10;
  f.context.Ces[0].descriptor.systemBlocks = {100, 101, 102, 0};
  ASSERT_TRUE(capacity::AllocateSystemBlocks(*f.run, *f.run->image1p, f.state, 2));
  EXPECT_EQ(+f.state.planeEraseSystemBlock[0], 100);
  EXPECT_EQ(+f.state.planeEraseSystemBlock[1], 101);
  EXPECT_EQ(+f.state.pageGroupWord[0], 102);
  // A block the flash does not have is refused, not written into the state.
  StepFixture past(1, 200, 2);
  past.context.Ces[0].descriptor.layoutVersion = 0x10;
  past.context.Ces[0].descriptor.systemBlocks = {100, 250, 102, 0};
  EXPECT_FALSE(capacity::AllocateSystemBlocks(*past.run, *past.run->image1p, past.state, 2));
  EXPECT_EQ(+past.state.planeEraseSystemBlock[1], 0);
}

TEST(SystemBlocksTest, SupervisorModeLogsTheInformationBlocksAndTheBitmap) {
  StepFixture f(1, 64, 2);
  f.log.Supervisor();
  f.state.fwPINFBlockNo[0].block = 10;
  f.state.fwPINFBlockNo[1].block = 13;
  ASSERT_TRUE(capacity::AllocateSystemBlocks(*f.run, *f.run->image1p, f.state, 2));
  const std::string text = f.log.Text();
  EXPECT_THAT(text, HasSubstr("_pReadNftlStateInfo->fwPINFBlockNo[0].block : 10"));
  EXPECT_THAT(text, HasSubstr("_pReadNftlStateInfo->fwPINFBlockNo[1].block : 13"));
  EXPECT_THAT(text, HasSubstr("[ Read block mapping table ]:"));
}

}  // namespace
}  // namespace preformat
