// The mapping check, the multi-plane image and the uniform ECC setting on a run the defect table
// load left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planes/multi_plane_tables.h"
#include "step_fixture.h"
#include "tables/block_maps.h"

namespace preformat {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::StepFixture;

std::vector<uint32_t> BadBlocks(std::span<const uint8_t> bitmap, uint32_t blocks) {
  std::vector<uint32_t> bad;
  for (uint32_t b = 0; b < blocks; ++b)
    if (BlockBad(bitmap, b)) bad.push_back(b);
  return bad;
}

TEST(MultiPlaneTablesTest, EveryMapMarksWholePlaneGroups) {
  const struct {
    uint8_t planes;
    std::vector<uint32_t> bad;   // LDBT and PGT of the multi-plane image
    std::vector<uint32_t> bmt0;  // group 0's block map (block 7 bad)
    std::vector<uint32_t> bmt1;  // group 1's block map (block 12 bad)
    uint8_t sectors;             // sectorsPerPage of group 0 from 8
  } cases[] = {
      {1, {7, 12}, {7}, {12}, 8},
      {2, {6, 7, 12, 13}, {6, 7}, {12, 13}, 16},
      {4, {6, 7, 12, 13}, {6, 7}, {12, 13}, 16},  // four planes are walked as pairs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.planes));
    StepFixture f(1, 100, c.planes, 2);
    f.MarkBad(0, {7});
    f.MarkBad(0, {12}, 1);
    MarkBlockBad(f.Ce1p().badBlockBitmap, 12);
    f.run->state2p.pageGroup[0].sectorsPerPage = 8;
    planes::GenerateMultiPlaneTables(*f.run);

    TableImage::Ce& ce2 = f.run->image2p->ce[0];
    EXPECT_EQ(BadBlocks(ce2.badBlockBitmap, 100), c.bad);
    EXPECT_EQ(BadBlocks(f.Bmt(ce2, 0, 0), 100), c.bmt0);
    EXPECT_EQ(BadBlocks(f.Bmt(ce2, 0, 1), 100), c.bmt1);
    std::vector<uint32_t> pgt_bad;
    for (uint32_t b = 0; b < 100; ++b)
      if (PgtNibble(ce2, f.Descriptor(), b) == 0xF) pgt_bad.push_back(b);
    EXPECT_EQ(pgt_bad, c.bad);
    // The one-plane image keeps its own maps.
    EXPECT_EQ(BadBlocks(f.Ce1p().badBlockBitmap, 100), (std::vector<uint32_t>{7, 12}));
    EXPECT_EQ(f.run->state2p.pageGroup[0].Is2pPG, 1);
    EXPECT_EQ(f.run->state2p.pageGroup[0].sectorsPerPage, c.sectors);
  }
}

TEST(MultiPlaneTablesTest, PgtWindowsReachEveryBlockOfTheCe) {
  // Two PGT pages of 2,048 bytes cover 8,192 blocks: a bad pair in the second window is marked
  // in the second page.
  StepFixture f(1, 8192, 2);
  f.context.Ces[0].descriptor.pgtPageLength = 2048;
  f.MarkBad(0, {4097, 8191});
  planes::GenerateMultiPlaneTables(*f.run);
  const TableImage::Ce& ce2 = f.run->image2p->ce[0];
  EXPECT_EQ(ce2.pgt[TableImage::kPgtSlotBytes + 0], 0xFF);     // blocks 4096 and 4097
  EXPECT_EQ(ce2.pgt[TableImage::kPgtSlotBytes + 2047], 0xFF);  // blocks 8190 and 8191
  EXPECT_EQ(ce2.pgt[TableImage::kPgtSlotBytes + 1], 0x00);
  EXPECT_EQ(ce2.pgt[2048], 0x00);  // past the first page's window: untouched
}

TEST(MappingCheckTest, BlockMapPgtAndLdbtAgreeAfterTheCheck) {
  enum Map { kBmt = 1, kLdbt = 2 };
  const struct {
    const char* what;
    int bad_in;      // maps holding block 7 bad before the check
    uint8_t nibble;  // block 7's PGT nibble before the check
    int bad_after;   // maps holding block 7 bad after it
    uint8_t nibble_after;
    const char* line;  // nullptr: no line
  } cases[] = {
      {"bad in BMT, nibble 3", kBmt, 3, kBmt | kLdbt, 0xF,
       "[ Current block: 7 is bad in BMT by PG0 and good in PGT ] "},
      {"bad in BMT, good in LDBT", kBmt, 0xF, kBmt | kLdbt, 0xF,
       "[ Current block: 7 is bad in BMT by PG0 and good in LDBT ] "},
      {"good in BMT, nibble 4", 0, 4, kBmt, 4,
       "[ Current block: 7 is good in BMT by PG0 and bad in PGT, mark BMT by pg to bad block  ] "},
      {"good in BMT, bad in LDBT", kLdbt, 0, kBmt | kLdbt, 0,
       "[ Current block: 7 is good in BMT by PG0 and bad in LDBT, mark BMT by pg to bad block ] "},
      {"good everywhere", 0, 3, 0, 3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StepFixture f(1, 64, 1);
    TableImage::Ce& ce = f.Ce1p();
    if (c.bad_in & kBmt) MarkBlockBad(f.Bmt(ce), 7);
    if (c.bad_in & kLdbt) MarkBlockBad(ce.badBlockBitmap, 7);
    SetPgtNibble(ce, f.Descriptor(), 7, c.nibble);
    planes::CheckMappingTable(*f.run);
    EXPECT_EQ(BlockBad(f.Bmt(ce), 7), (c.bad_after & kBmt) != 0);
    EXPECT_EQ(BlockBad(ce.badBlockBitmap, 7), (c.bad_after & kLdbt) != 0);
    EXPECT_EQ(PgtNibble(ce, f.Descriptor(), 7), c.nibble_after);
    EXPECT_EQ(BadBlocks(ce.badBlockBitmap, 64).size(), (c.bad_after & kLdbt) ? 1u : 0u);
    if (c.line != nullptr) {
      EXPECT_THAT(f.log.Text(), HasSubstr(c.line));
    } else {
      EXPECT_THAT(f.log.Text(), Not(HasSubstr("Current block")));
    }
  }
}

TEST(MappingCheckTest, TwoPlaneGroupsAreCheckedAsAWhole) {
  // Group 0 is two-plane: block 7 bad in the block map makes its pair bad in the LDBT, and the
  // line names the group's first block.
  StepFixture f(1, 64, 2);
  f.run->state1p.pageGroup[0].Is2pPG = 1;
  MarkBlockBad(f.Bmt(f.Ce1p()), 7);
  planes::CheckMappingTable(*f.run);
  EXPECT_EQ(BadBlocks(f.Ce1p().badBlockBitmap, 64), (std::vector<uint32_t>{6, 7}));
  EXPECT_EQ(PgtNibble(f.Ce1p(), f.Descriptor(), 6), 0xF);
  EXPECT_THAT(f.log.Text(),
              HasSubstr("[ Current block: 6 is bad in BMT by PG0 and good in PGT ] "));
  // With forceOnePlane the same map is checked block by block.
  StepFixture one(1, 64, 2);
  one.info.forceOnePlane = 1;
  one.run->state1p.pageGroup[0].Is2pPG = 1;
  MarkBlockBad(one.Bmt(one.Ce1p()), 7);
  planes::CheckMappingTable(*one.run);
  EXPECT_EQ(BadBlocks(one.Ce1p().badBlockBitmap, 64), (std::vector<uint32_t>{7}));
}

TEST(UniformSettingTest, AValidBadColumnTableIsSwitchedOnAndSetsTheSpareOffsetOfBothStates) {
  const struct {
    uint8_t unit_flag;
    uint16_t spare_columns;
    uint16_t offset;  // 16,384-byte pages
  } cases[] = {
      {0, 40, 16384 * (40 + 512) / 512},
      {1, 40, 16384 * (40 + 1024) / 1024},
  };
  for (const auto& c : cases) {
    StepFixture f;
    f.context.BadColumnTableValid = 1;
    f.context.LargestBadColumnCount = 23;
    f.host.ecc_layout = {0, c.spare_columns, c.unit_flag, 0x5A};
    ASSERT_TRUE(planes::UniformSetting(*f.run));
    EXPECT_THAT(f.host.Codes(),
                ElementsAre(PF_EVENT_SET_BAD_COLUMN, PF_EVENT_CALC_ECC, PF_EVENT_CONFIG_ECC));
    EXPECT_EQ(f.host.requests[0].record.badColumn.enable, 1);
    EXPECT_EQ(+f.host.requests[1].record.eccLayout.largestBadColumnCount, 23);
    EXPECT_EQ(f.host.requests[2].record.eccConfig, 0x5A);
    for (const ReadNftlStateInfo* s : {&f.run->state1p, &f.run->state2p})
      for (const NftlPageGroup& g : s->pageGroup) EXPECT_EQ(+g.startSpareColumnOffset, c.offset);
  }
}

TEST(UniformSettingTest, WithoutATableNothingIsSentAndARefusalFailsWithItsLine) {
  StepFixture none;
  EXPECT_TRUE(planes::UniformSetting(*none.run));
  EXPECT_TRUE(none.host.requests.empty());

  const struct {
    int refused;
    const char* line;
  } cases[] = {
      {PF_EVENT_SET_BAD_COLUMN, "< Failed > - Set bad column table failed"},
      {PF_EVENT_CALC_ECC, "< Failed > - Caculate ECC bits failed"},
      {PF_EVENT_CONFIG_ECC, "< Failed > - Config ECC bits failed"},
  };
  for (const auto& c : cases) {
    StepFixture f;
    f.context.BadColumnTableValid = 1;
    f.host.refused = {c.refused};
    EXPECT_FALSE(planes::UniformSetting(*f.run));
    EXPECT_THAT(f.log.Text(), HasSubstr(c.line));
    EXPECT_EQ(+f.run->state2p.pageGroup[0].startSpareColumnOffset, 0);
  }
  // A layout whose spare offset does not fit the state's 16 bits is refused, not cut.
  StepFixture wide;
  wide.context.BadColumnTableValid = 1;
  wide.host.ecc_layout = {0, 2000, 0, 1};
  EXPECT_FALSE(planes::UniformSetting(*wide.run));
  EXPECT_THAT(wide.log.Text(), HasSubstr("past 65535"));
}

}  // namespace
}  // namespace preformat
