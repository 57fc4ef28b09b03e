// The group steps inside a whole build: the steps of other folders stand in, these run for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/build_flow.h"
#include "build/build_steps.h"
#include "groups/scramble_seed_table.h"
#include "groups_fixture.h"
#include "tables/block_maps.h"

namespace preformat {
namespace {

using testing::GroupsHost;
using testing::PresetState;
using testing::TestLog;
using testing::ValidInfo;

// The steps before and after the group steps succeed without work; the load sets up small CEs
// with pages 0 to 63 good; the last step keeps what the build made for the test to look at.
class GroupStepsOnly : public AvailableSteps {
 public:
  // Both images get the same tables, so the result does not hang on which of them the build goes
  // on with. State and descriptors are set here too, because this test does not use GroupsRun,
  // which would otherwise prepare them.
  bool LoadOnePlaneTables(BuildRun& run) override {
    run.state1p.numberOfPBD = 1;
    run.state1p.pageGroup[0].pagesPerBlock = 256;
    std::vector<uint16_t> good(64);
    for (size_t p = 0; p < good.size(); ++p) good[p] = static_cast<uint16_t>(p);
    testing::GoodTables(run.image1p.get(), good);
    testing::GoodTables(run.image2p.get(), good);
    // GoodTables writes at the offsets these descriptors name, page map at 64 and block map at
    // 128; the two must change together.
    for (int n = 0; n < run.CeCount(); ++n)
      testing::SmallCeDescriptor(&run.context.Ces[static_cast<size_t>(n)].descriptor);
    return true;
  }
  bool CheckMappingTable(BuildRun&) override { return true; }
  bool GenerateMultiPlaneTables(BuildRun&) override { return true; }
  bool UniformSetting(BuildRun&) override { return true; }
  bool TrialAllocateSystemBlocks(BuildRun&, TableImage&, int) override { return true; }
  // The plane count goes back through the pointer just as the info gave it, so this step does not
  // change the number of planes.
  bool CalculateCapacity(BuildRun& run, int* planes) override {
    *planes = run.info.numberOfPlanes;
    return true;
  }
  bool AllocateSystemBlocks(BuildRun&) override { return true; }
  bool ReturnCapacity(BuildRun&) override { return true; }
  bool EraseSlcBlocks(BuildRun&) override { return true; }
  bool BuildPmtInfo(BuildRun&) override { return true; }
  bool BuildLdbt(BuildRun&) override { return true; }
  bool BuildL2pBlocks(BuildRun&) override { return true; }
  // Copies are taken because BuildNftl does not hand its run back to the caller. Only CE 1's
  // descriptor is kept, which is enough to find that CE's PGT nibbles afterwards.
  bool BuildPgtBlocks(BuildRun& run) override {
    image = std::make_unique<TableImage>(*run.imageFinal);
    descriptor = run.context.Ces[1].descriptor;
    shortMap = run.shortMap;
    return true;
  }

  // Stays null until BuildPgtBlocks has run, so it also tells whether a build got that far.
  std::unique_ptr<TableImage> image;
  IdbtDescriptor descriptor;
  GroupAMap shortMap;
};

// Holds a setup that builds without error: two CEs, each with one erase-fail block. The failure
// test copies the host and the info from here and spoils one thing per case.
class GroupsFlowTest : public ::testing::Test {
 protected:
  GroupsFlowTest() : info_(ValidInfo(2, 2, log_.holder())), state_(PresetState()) {
    context_.EventFunction = &GroupsHost::Event;
    context_.EventContext = &host_;
    info_.returnEraseFailMap = 1;
    info_.scrambleRemap = 1;
    info_.seedTableKind = 2;
    host_.eraseFail[0] = {7};
    host_.eraseFail[1] = {3};
  }

  int Build() { return BuildNftl(context_, &info_, &state_, steps_); }

  // Must be declared before `info_`, whose initializer takes the holder of this log; members are
  // built in the order of declaration.
  TestLog log_;
  GroupsHost host_;
  GroupStepsOnly steps_;
  CPreformatContext context_;
  PreFormatInfo info_;
  ReadNftlStateInfo state_;
};

// An erase-fail block takes the other block of its even-odd pair with it: 7 on CE 0 marks 6 and 7,
// 3 on CE 1 marks 2 and 3. The seed table goes out as stored, then ordered by the short map, then
// as stored again.
TEST_F(GroupsFlowTest, BuildMarksEraseFailBlocksAndSendsTheSeedTableThreeTimes) {
  ASSERT_EQ(Build(), 1) << log_.Text();
  EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_NONE));
  ASSERT_NE(steps_.image, nullptr);
  for (uint32_t b = 0; b < 64; ++b) {
    EXPECT_EQ(BlockBad(steps_.image->ce[0].badBlockBitmap, b), b == 6 || b == 7) << b;
    EXPECT_EQ(BlockBad(steps_.image->ce[1].badBlockBitmap, b), b == 2 || b == 3) << b;
    // The PGT has to agree with the bitmap: the nibble is 0xF for the same two blocks and for no
    // other.
    EXPECT_EQ(PgtNibble(steps_.image->ce[1], steps_.descriptor, b) == 0xF, b == 2 || b == 3) << b;
  }
  // All 64 good pages must be listed, as this list is also the order from which the second seed
  // table is worked out below.
  ASSERT_EQ(steps_.shortMap.count, 64);
  const std::vector<uint16_t> order(steps_.shortMap.pages.begin(),
                                    steps_.shortMap.pages.begin() + steps_.shortMap.count);
  ASSERT_EQ(host_.seedTables.size(), 3u);
  EXPECT_EQ(host_.seedTables[0], MakeSeedTable(2));
  EXPECT_EQ(host_.seedTables[1], ReorderSeedTable(2, order));
  EXPECT_EQ(host_.seedTables[2], MakeSeedTable(2));
}

TEST_F(GroupsFlowTest, EachGroupStepFailsTheBuildWithItsCode) {
  const struct {
    const char* name;
    // Takes both the settings and the host, so a case can spoil either one through the same call.
    std::function<void(PreFormatInfo&, GroupsHost&)> setup;
    uint32_t code;
    const char* line;
  } cases[] = {
      {"erase-fail list too long", [](PreFormatInfo&, GroupsHost& h) { h.eraseFail[1] = {0xFCFC}; },
       PF_ERROR_ERASE_FAIL_MAP, "Marking erase fail block IDBT table failed"},
      {"erase-fail read refused",
       [](PreFormatInfo&, GroupsHost& h) { h.refused = {PF_EVENT_READ_BLOCK_STATUS}; },
       PF_ERROR_ERASE_FAIL_MAP, "< Fail > - Read blocks status"},
      {"no group page table", [](PreFormatInfo& i, GroupsHost&) { i.cellType = 99; },
       PF_ERROR_GROUP_A_MAP, "Generate pg0 groupa map failed"},
      {"seed table refused",
       [](PreFormatInfo&, GroupsHost& h) { h.refused = {PF_EVENT_WRITE_SEED_TABLE}; },
       PF_ERROR_SEED_TABLE, "Set New Scramble Seed Table failed"},
  };
  for (const auto& c : cases) {
    TestLog log;
    // The copy keeps the fixture's erase-fail lists, while refusals and lists changed by one case
    // do not reach the next.
    GroupsHost host = host_;
    PreFormatInfo info = info_;
    // The copied info still points at the fixture's log; without this line the text searched below
    // would land there.
    info.logObject = log.holder();
    ReadNftlStateInfo state = PresetState();
    CPreformatContext context;
    context.EventFunction = &GroupsHost::Event;
    context.EventContext = &host;
    // Must come before the build, after the copies are made, so that it alters this case's info
    // and host only.
    c.setup(info, host);
    GroupStepsOnly steps;
    EXPECT_EQ(BuildNftl(context, &info, &state, steps), 0) << c.name;
    EXPECT_EQ(context.LastError, c.code) << c.name;
    EXPECT_THAT(log.Text(), ::testing::HasSubstr(c.line)) << c.name;
    // A null image shows that BuildPgtBlocks was not reached: the build stopped at the failed step
    // instead of only noting the error.
    EXPECT_EQ(steps.image, nullptr) << c.name << ": the build went on";
  }
}

}  // namespace
}  // namespace preformat
