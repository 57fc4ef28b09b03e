// The capacity of a table image, its cut into spare, zones and remainder, and the plane choice
// offered to the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "build/build_flow.h"
#include "build/build_steps.h"
#include "capacity/capacity.h"
#include "planes/multi_plane_tables.h"
#include "step_fixture.h"

namespace preformat {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::StepFixture;

constexpr uint32_t kNoRequest = 0xFFFFFFFFu;

uint32_t OnePlane(StepFixture& f, bool assign = false) {
  return capacity::CalculateCapacity(*f.run, *f.run->image1p, f.run->state1p, 1, assign);
}

void Request(StepFixture& f, uint32_t sectors) {
  f.host.replace_capacity = sectors != kNoRequest;
  f.host.capacity = sectors;
}

// Good blocks of one sector each: the spare is what the request leaves of the usable blocks, and
// only what lies beyond 120 spare blocks is taken from the capacity. A spare is only what the
// zones leave: the free block table takes the free and spare blocks from the end of the list,
// the zones the entries before them, and no block may be both.
TEST(CapacityTest, SpareBeyond120BlocksCostsCapacity) {
  const struct {
    uint16_t blocks;
    uint16_t free_blocks;
    uint16_t blocks_per_zone;
    uint32_t request;
    uint32_t capacity;
    uint32_t spare;
  } cases[] = {
      {1000, 0, 1, kNoRequest, 1000, 0},
      {1000, 0, 1, 1000, 1000, 0},
      {1000, 0, 1, 880, 1000, 0},  // the zones hold every block
      {1000, 0, 1, 879, 999, 1},
      {1000, 0, 1, 500, 620, 120},
      // The free blocks are no spare: a request below them still leaves a partial zone.
      {100, 30, 1024, 20, 70, 0},
      {100, 30, 1024, 60, 70, 0},
      {100, 30, 1024, 71, 70, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    SCOPED_TRACE(c.blocks);
    StepFixture f(1, c.blocks, 1);
    f.info.freeBlocksPerPG = c.free_blocks;
    f.context.BlocksPerZone = c.blocks_per_zone;
    Request(f, c.request);
    EXPECT_EQ(OnePlane(f), c.capacity);
    EXPECT_EQ(+f.run->state1p.pageGroup[0].capacity, c.capacity);
    const CapacityPlan::Group& g = f.run->capacityPlan.groups[0];
    EXPECT_EQ(g.spare, c.spare);
    EXPECT_EQ(f.run->capacityPlan.runningSpare, c.spare);
    EXPECT_EQ(f.context.Capacity, c.request);  // the host's answer is kept
    const uint32_t in_zones = g.fullZones * c.blocks_per_zone + (g.remainderZone ? g.remainder : 0);
    EXPECT_LE(in_zones + c.free_blocks + g.spare, g.goodGroupCount);
  }
}

TEST(CapacityTest, UsableBlocksAreCutIntoZonesAndARemainderTheSpareDoesNotCover) {
  const struct {
    uint16_t blocks_per_zone;
    uint32_t request;
    uint32_t capacity;
    uint32_t zones;
    uint32_t remainder;
    bool remainder_zone;
  } cases[] = {
      {300, kNoRequest, 1000, 3, 100, true},
      {300, 879, 900, 3, 99, false},  // 120 spare blocks cover the 99 left over
      {250, kNoRequest, 1000, 4, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks_per_zone);
    SCOPED_TRACE(c.request);
    StepFixture f(1, 1000, 1);
    f.context.BlocksPerZone = c.blocks_per_zone;
    Request(f, c.request);
    EXPECT_EQ(OnePlane(f), c.capacity);
    const CapacityPlan::Group& g = f.run->capacityPlan.groups[0];
    EXPECT_EQ(g.fullZones, c.zones);
    EXPECT_EQ(g.remainder, c.remainder);
    EXPECT_EQ(g.remainderZone, c.remainder_zone);
    EXPECT_EQ(g.surplus[0], c.remainder_zone ? 0 : c.remainder);
  }
}

TEST(CapacityTest, NoZoneSizeOrTooFewGoodBlocksInGroupZeroFail) {
  StepFixture zero(1, 1000, 1);
  zero.context.BlocksPerZone = 0;
  EXPECT_EQ(OnePlane(zero), 0u);
  EXPECT_THAT(zero.log.Text(), HasSubstr("blocksPerZone is 0"));

  StepFixture small(1, 1000, 1);
  small.info.freeBlocksPerPG = 30;
  for (uint32_t b = 0; b < 980; ++b) small.MarkBad(0, {b});
  EXPECT_EQ(OnePlane(small), 0u);
  EXPECT_THAT(small.log.Text(),
              HasSubstr("< Calculate capacity fail >-----Total good blocks are not enough"));
  EXPECT_THAT(small.log.Text(), Not(HasSubstr("Force 1PG")));
}

TEST(CapacityTest, AGroupOneTooSmallForAZoneForcesOnePageGroup) {
  StepFixture f(1, 1000, 1, 2);
  f.info.freeBlocksPerPG = 30;
  // Only group 1's block map is short; the LDBT and group 0 stay good.
  for (uint32_t b = 0; b < 980; ++b) MarkBlockBad(f.Bmt(f.Ce1p(), 0, 1), b);
  EXPECT_EQ(OnePlane(f), 970u);
  EXPECT_EQ(f.run->state1p.numberOfPBD, 1);
  EXPECT_THAT(f.log.Text(),
              HasSubstr("< Force 1PG >-----PG1's Total good blocks are not enough to be a zone!"));
  EXPECT_FALSE(f.run->capacityPlan.groups[1].computed);
  // With the host's request reached in group 0, group 1 is not computed at all.
  StepFixture reached(1, 1000, 1, 2);
  Request(reached, 500);
  OnePlane(reached);
  EXPECT_EQ(reached.run->state1p.numberOfPBD, 1);
  EXPECT_EQ(reached.Count(PF_EVENT_HOST_VALUE), 1u);
}

TEST(CapacityTest, ListsHoldEachCesGoodPlaneGroupsAndThreeBitCellsDropTheSurplus) {
  for (bool tlc_assign : {false, true}) {
    SCOPED_TRACE(tlc_assign);
    StepFixture f(2, 40, 2);
    f.MarkBad(0, {7});
    f.MarkBad(1, {0, 13, 20});
    planes::GenerateMultiPlaneTables(*f.run);
    if (tlc_assign) {
      f.info.isTlc = 3;
      Request(f, 40);  // 10 positions of 4 sectors: 7 beyond the request
    }
    const uint32_t total =
        capacity::CalculateCapacity(*f.run, *f.run->image2p, f.run->state2p, 2, tlc_assign);
    const CapacityPlan::Group& g = f.run->capacityPlan.groups[0];
    EXPECT_EQ(g.blocksPerEntry, 2);
    EXPECT_EQ(g.unit, 4u);  // two CEs, one sector per block, two planes
    EXPECT_EQ(g.goodGroupCount, 17u);
    EXPECT_EQ(total, 17u * 4);
    std::vector<uint16_t> ce1 = {2, 4, 6, 8, 10, 14, 16, 18, 22, 24, 26, 28, 30, 32, 34, 36, 38};
    EXPECT_EQ(g.goodGroups[1], ce1);
    if (!tlc_assign) {
      EXPECT_EQ(g.goodGroups[0].size(), 19u);
      EXPECT_EQ(g.surplus[0], 2u);
      EXPECT_EQ(f.run->capacityPlan.runningSpare, 2u);
      continue;
    }
    // CE 0's last two good pairs are bad in every map now, and its list as long as CE 1's.
    EXPECT_EQ(g.goodGroups[0].size(), 17u);
    EXPECT_EQ(g.goodGroups[0].back(), 34);
    const TableImage::Ce& ce0 = f.run->image2p->ce[0];
    for (uint32_t b : {36u, 37u, 38u, 39u}) {
      EXPECT_TRUE(BlockBad(ce0.badBlockBitmap, b));
      EXPECT_EQ(PgtNibble(ce0, f.Descriptor(), b), 0xF);
    }
    // The zones of one block take all 17 positions: no spare is left for the free block table.
    EXPECT_EQ(f.run->capacityPlan.groups[0].spare, 0u);
  }
}

// One CE of 1,000 blocks with blocks 1, 3, ..., 19 bad: 990 sectors on one plane, 980 on two.
struct PlaneChoice {
  PlaneChoice() {
    for (uint32_t b = 1; b < 20; b += 2) f.MarkBad(0, {b});
    f.info.smartCapacity = 1;
    planes::GenerateMultiPlaneTables(*f.run);
  }
  StepFixture f{1, 1000, 2};
};

TEST(PlaneChoiceTest, TheMostPlanesWhoseCapacityReachesTheRequestAreChosen) {
  const struct {
    bool smart;
    uint32_t request;
    int planes;
  } cases[] = {
      {true, 980, 2}, {true, 985, 1}, {true, 990, 1}, {false, 980, 2}, {false, 985, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    SCOPED_TRACE(c.smart);
    PlaneChoice choice;
    StepFixture& f = choice.f;
    f.info.smartCapacity = c.smart ? 1 : 0;
    Request(f, c.request);
    int planes = -1;
    EXPECT_EQ(capacity::SmartCalculateCapacity(*f.run, &planes), c.planes != 0);
    EXPECT_EQ(planes, c.planes);
    if (c.smart) {
      EXPECT_THAT(f.log.Text(), HasSubstr("2plane calculation capacity \t=    980"));
      EXPECT_THAT(f.log.Text(), HasSubstr("1plane calculation capacity \t=    990"));
      EXPECT_THAT(f.log.Text(), HasSubstr("4plane calculation capacity \t=      0"));
    }
  }
}

TEST(PlaneChoiceTest, AHostAboveEveryCandidateGetsElevenOffersAndNoPlaneCount) {
  PlaneChoice choice;
  StepFixture& f = choice.f;
  Request(f, 995);
  int planes = -1;
  EXPECT_FALSE(capacity::SmartCalculateCapacity(*f.run, &planes));
  EXPECT_EQ(planes, 0);
  EXPECT_EQ(f.context.Capacity, 990u);  // the first figure
  // Three figures asked once each (the build's own two planes, two, one), then the offers.
  std::vector<uint32_t> offered;
  for (const testing::FakeHost::Request& r : f.host.requests)
    if (r.code == PF_EVENT_HOST_VALUE) offered.push_back(r.record.hostValue);
  ASSERT_EQ(offered.size(), 3u + capacity::kMaxOffers);
  EXPECT_EQ(offered[0], kNoRequest);
  for (size_t i = 3; i < offered.size(); ++i) EXPECT_EQ(offered[i], 990u);
  EXPECT_THAT(f.log.Text(), HasSubstr("no plane count reaches the capacity of 995 sectors"));
}

// Past the load, with one page group of good blocks, the build's own capacity step decides.
class GoodTablesSteps : public AvailableSteps {
 public:
  bool LoadOnePlaneTables(BuildRun& run) override {
    run.state1p.numberOfPBD = 1;
    for (int n = 0; n < run.CeCount(); ++n) {
      IdbtDescriptor& d = run.context.Ces[n].descriptor;
      d.blockCount = 1000;
      d.pageGroupCount = 1;
      d.groups[0].mappingPage = 1;
      d.groups[0].blockMapOffset = 1024;
      d.pgtPageCount = 2;
      d.pgtPageLength = 4096;
      run.image1p->ce[n].badBlockBitmap.fill(0);
      run.image1p->ce[n].blockMapping[0].fill(0);
      run.image1p->ce[n].pgt.fill(0);
    }
    return true;
  }
};

TEST(CapacityFlowTest, NoPlaneCountOrNoZoneSizeEndsTheBuildWithTheCapacityCode) {
  const struct {
    const char* what;
    uint16_t blocks_per_zone;
    uint32_t request;
    const char* line;
  } cases[] = {
      {"host above every figure", 100, 0xFFFFFFF0u, "no plane count reaches the capacity"},
      {"zones of no blocks", 0, 0, "blocksPerZone is 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestLog log;
    testing::FakeHost host;
    host.replace_capacity = c.request != 0;
    host.capacity = c.request;
    CPreformatContext context;
    context.EventFunction = &testing::FakeHost::Event;
    context.EventContext = &host;
    PreFormatInfo info = testing::ValidInfo(2, 2, log.holder());
    info.blocksPerZone = c.blocks_per_zone;
    ReadNftlStateInfo state = testing::PresetState();
    GoodTablesSteps steps;
    EXPECT_EQ(BuildNftl(context, &info, &state, steps), 0);
    EXPECT_EQ(context.LastError, static_cast<uint32_t>(PF_ERROR_RETURN_CAPACITY));
    EXPECT_THAT(log.Text(), HasSubstr(c.line));
    EXPECT_THAT(host.Codes(), Not(::testing::Contains(PF_EVENT_AUTO_SWITCH)));
  }
}

TEST(CapacityFlowTest, TheFinalCapacityIsComputedOnTheFinalImageIntoTheCallersState) {
  StepFixture f(1, 1000, 1);
  *f.run->imageFinal = *f.run->image1p;
  f.run->callerState = f.run->state1p;
  f.info.numberOfPlanes = 1;
  f.MarkBad(0, {5});  // the one-plane image only: the final image keeps block 5 good
  EXPECT_TRUE(capacity::ReturnCapacity(*f.run));
  EXPECT_EQ(+f.run->callerState.pageGroup[0].capacity, 1000u);
  EXPECT_EQ(f.run->capacityPlan.groups[0].goodGroups[0].size(), 1000u);

  f.run->imageFinal->Reset();  // every block bad
  EXPECT_FALSE(capacity::ReturnCapacity(*f.run));
  EXPECT_THAT(f.log.Text(), HasSubstr("the final tables hold no capacity"));
}

}  // namespace
}  // namespace preformat
