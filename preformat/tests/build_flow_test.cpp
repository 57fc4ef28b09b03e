// The build flow: record checks, the order of its steps with their log lines, the codes a failure
// leaves, the plane choice, and the state record the caller gets back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "build/build_flow.h"
#include "build/build_steps.h"
#include "fake_host.h"

namespace preformat {
namespace {

// Multi-byte fields of the packed records are compared as values (unary +), never by reference.

using ::testing::ElementsAre;
using testing::FakeHost;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PresetState;
using testing::TestLog;
using testing::ValidInfo;

// Steps that record their calls and do what a test tells them: by default each succeeds, the
// load leaves one page group and the capacity step chooses the record's plane count.
class FakeSteps : public BuildSteps {
 public:
  using Action = std::function<bool(BuildRun&)>;

  // Step names in the order the flow called them. The list grows over several builds until a test
  // clears it.
  std::vector<std::string> calls;
  // Keyed by the name a step hands to Do. An action runs at every call under that name, so one for
  // "Seed" runs at both of its calls.
  std::map<std::string, Action> actions;
  int chosen_planes = -1;  // -1: the record's plane count
  // The `planes` argument of each trial placement, in call order.
  std::vector<int> trial_planes;

  // The page group count is set before the action runs, so a test's action can replace it.
  bool LoadOnePlaneTables(BuildRun& run) override {
    run.state1p.numberOfPBD = 1;
    return Do("Load", run);
  }
  bool CheckMappingTable(BuildRun& run) override { return Do("CheckMapping", run); }
  bool GenerateMultiPlaneTables(BuildRun& run) override { return Do("Generate2p", run); }
  bool UniformSetting(BuildRun& run) override { return Do("Uniform", run); }
  bool TrialAllocateSystemBlocks(BuildRun& run, TableImage& image, int planes) override {
    trial_planes.push_back(planes);
    // Told apart by the image the flow passes, not by the plane count, which can be 1 for either
    // of them.
    return Do(&image == run.image1p.get() ? "Trial1p" : "Trial2p", run);
  }
  bool CalculateCapacity(BuildRun& run, int* planes) override {
    *planes = chosen_planes < 0 ? run.info.numberOfPlanes : chosen_planes;
    // The plane count is already handed out when the action runs, so a failing action still leaves
    // one behind.
    return Do("Capacity", run);
  }
  bool MarkEraseFailBlocks(BuildRun& run) override { return Do("EraseFail", run); }
  bool ApplyDebugMarks(BuildRun& run) override { return Do("Debug", run); }
  bool PrepareSlcGroups(BuildRun& run) override { return Do("SlcGroups", run); }
  bool AllocateSystemBlocks(BuildRun& run) override { return Do("SystemBlocks", run); }
  bool ReturnCapacity(BuildRun& run) override { return Do("ReturnCapacity", run); }
  bool EraseSlcBlocks(BuildRun& run) override { return Do("EraseSlc", run); }
  bool GenerateShortMap(BuildRun& run) override { return Do("ShortMap", run); }
  // One step, two names: the flow sends the seed table in two orders, and the call list has to
  // show which came when.
  bool SendSeedTable(BuildRun& run, SeedOrder order) override {
    return Do(order == SeedOrder::kStored ? "Seed" : "SeedByMap", run);
  }
  bool BuildPmtInfo(BuildRun& run) override { return Do("PmtInfo", run); }
  bool BuildLdbt(BuildRun& run) override { return Do("Ldbt", run); }
  bool BuildL2pBlocks(BuildRun& run) override { return Do("L2p", run); }
  bool BuildPgtBlocks(BuildRun& run) override { return Do("Pgt", run); }

 private:
  // Records the call before running the action, so a failing step is the last entry in `calls`. A
  // name without an action succeeds; otherwise the action's result is the step's result.
  bool Do(const std::string& name, BuildRun& run) {
    calls.push_back(name);
    auto it = actions.find(name);
    return it == actions.end() || it->second(run);
  }
};

// Joins a valid record, a preset state, the fake host and the recording steps. The host receives
// the build's requests through the context's event function.
class BuildFlowTest : public ::testing::Test {
 protected:
  BuildFlowTest() : info_(ValidInfo(2, 2, log_.holder())), state_(PresetState()) {
    context_.EventFunction = &FakeHost::Event;
    context_.EventContext = &host_;
  }

  // Builds again on the same context and records. What an earlier build wrote into them stays
  // unless the test resets it.
  int Build() { return BuildNftl(context_, &info_, &state_, steps_); }

  // Has to be declared before info_: members are initialised in declaration order, and info_ takes
  // its log holder from here.
  TestLog log_;
  FakeHost host_;
  FakeSteps steps_;
  CPreformatContext context_;
  PreFormatInfo info_;
  ReadNftlStateInfo state_;
};

// Each row breaks one field of an otherwise valid record. The build has to stop with the structure
// code before it calls a step, sends a request or touches the caller's state.
TEST_F(BuildFlowTest, RecordsTheBuildCannotTakeFailBeforeAnyStepOrRequest) {
  const struct {
    const char* what;
    std::function<void(PreFormatInfo&)> change;
    const char* line;
  } cases[] = {
      {"length 97", [](PreFormatInfo& i) { i.structureLength = PREFORMAT_INFO_SIZE - 1; },
       "Structure version & structure length fail."},
      {"version 17", [](PreFormatInfo& i) { i.structureVersion = 17; },
       "Structure version & structure length fail."},
      {"no CE", [](PreFormatInfo& i) { i.IDBTAddress.numberOfDevices = 0; },
       "IDBTAddress.numberOfDevices = 0: the build holds 1 to 4 CEs"},
      {"five CEs", [](PreFormatInfo& i) { i.IDBTAddress.numberOfDevices = 5; },
       "IDBTAddress.numberOfDevices = 5"},
      {"eight CEs", [](PreFormatInfo& i) { i.IDBTAddress.numberOfDevices = 8; },
       "IDBTAddress.numberOfDevices = 8"},
      {"no channel", [](PreFormatInfo& i) { i.numberOfChannels = 0; }, "numberOfChannels = 0"},
      {"no plane", [](PreFormatInfo& i) { i.numberOfPlanes = 0; }, "numberOfPlanes = 0"},
      {"eight planes", [](PreFormatInfo& i) { i.numberOfPlanes = 8; }, "numberOfPlanes = 8"},
      {"page not in sectors", [](PreFormatInfo& i) { i.pageSize = 16000; }, "pageSize = 16000"},
      {"no pages", [](PreFormatInfo& i) { i.pagesPerBlock = 0; }, "pagesPerBlock = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts every row from a fresh record, so the field broken by the last row does not decide
    // this one.
    info_ = ValidInfo(2, 2, log_.holder());
    c.change(info_);
    state_ = PresetState();
    // A byte copy taken before the build; the memcmp below then catches even a partly converted
    // state.
    const ReadNftlStateInfo preset = state_;
    steps_.calls.clear();
    host_.requests.clear();
    EXPECT_EQ(Build(), 0);
    EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_STRUCTURE));
    EXPECT_TRUE(host_.requests.empty());
    EXPECT_TRUE(steps_.calls.empty());
    EXPECT_EQ(std::memcmp(&state_, &preset, sizeof state_), 0);
    EXPECT_THAT(log_.Text(), HasSubstr(c.line));
  }
  // Both accepted versions pass the check.
  for (uint8_t version : {16, 18}) {
    info_ = ValidInfo(2, 2, log_.holder());
    // 16 and 18 pass while 17 fails in the table above, so the check names single versions and is
    // not a range.
    info_.structureVersion = version;
    EXPECT_EQ(Build(), 1) << int{version};
  }
}

// A missing record and a page buffer that is too small end with the same code, so the log lines
// are what tells them apart.
TEST_F(BuildFlowTest, MissingRecordsAndASmallPageBufferAreMemoryFailures) {
  // Calls BuildNftl directly, because Build() passes the fixture's own records and cannot pass
  // null.
  EXPECT_EQ(BuildNftl(context_, &info_, nullptr, steps_), 0);
  EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_MEMORY));
  EXPECT_THAT(log_.Text(), HasSubstr("Memory allocate 1 fail:"));
  EXPECT_EQ(BuildNftl(context_, nullptr, &state_, steps_), 0);
  EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_MEMORY));

  // 4,096 x 1 plane cannot carry the 5,632-byte structures.
  info_.pageSize = 4096;
  info_.numberOfPlanes = 1;
  EXPECT_EQ(Build(), 0);
  EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_MEMORY));
  EXPECT_THAT(log_.Text(), HasSubstr("system buffer length are bigger than Data buffer."));
  EXPECT_THAT(log_.Text(), HasSubstr("DataStructureCheck fail:"));
  EXPECT_TRUE(steps_.calls.empty());
  // 4,096 x 2 planes can.
  info_.numberOfPlanes = 2;
  // The page size is still 4,096, so the plane count alone decides: 4,096 x 2 = 8,192 bytes hold
  // the 5,632.
  EXPECT_EQ(Build(), 1);
}

// Turns every optional switch on, so the expected list is the longest one the flow produces in
// these tests. The seed table goes out three times: in stored order before the PMT information, by
// the map before the LDBT, and in stored order again at the end.
TEST_F(BuildFlowTest, ASuccessfulBuildRunsEveryStepInOrderWithItsHeadings) {
  info_.returnEraseFailMap = 1;
  info_.multiPageGroup = 1;
  info_.isTlc = 1;
  info_.scrambleRemap = 1;
  ASSERT_EQ(Build(), 1) << context_.LastError;
  EXPECT_EQ(context_.LastError, 0u);
  EXPECT_THAT(
      steps_.calls,
      ElementsAre("Load", "CheckMapping", "Generate2p", "Uniform", "Trial2p", "Trial1p", "Capacity",
                  "EraseFail", "Debug", "SlcGroups", "SystemBlocks", "ReturnCapacity", "EraseSlc",
                  "ShortMap", "Seed", "PmtInfo", "SeedByMap", "Ldbt", "L2p", "Pgt", "Seed"));
  // The multi-plane image is tried first with the record's 2 planes, then the one-plane image with
  // 1.
  EXPECT_THAT(steps_.trial_planes, ElementsAre(2, 1));
  const std::string text = log_.Text();
  const char* headings[] = {
      "Slc  Blocks Per PG   = 40",
      "Free Blocks Per PG   = 30 ",
      "------------------------[  Pre-Format flow Starting  ]------------------------",
      "[ Load1pIDBT ]",
      "[ Check Mapping Table ]",
      "[ Generate2pIDBT ]",
      "[ UniformSetting ]",
      "[ Smart calculate capacity ]",
      "[ CalculateCapacity ]",
      "_pPreFormatInfo->numberOfPlanes =2 ",
      "[ AutoSwitch ]",
      "[ ReturnErsFailMap ]",
      "Return erase fail block < TLC only >",
      "[ GeneratePG0ShortMap ]",
      "[ SetScrambleSeedTable ]",
      "[ BuildPMTInfo ]",
      "[ SetScrambleSeedTable ]",
      "[ BuildLDBT ]",
      "[ BuildPGTBlk ]",
      "[ SetScrambleSeedTable ( Logical ) ]",
      "[ Pre-Format Done ]"};
  // Everything before this heading is skipped, and the listed headings are then looked for from
  // here on.
  size_t at = text.find("[ DataStructureCheck ]");
  ASSERT_NE(at, std::string::npos);
  for (const char* heading : headings) {
    const size_t next = text.find(heading, at);
    ASSERT_NE(next, std::string::npos) << heading << " after offset " << at;
    // Moving past the start of the match makes the next heading come later in the log. A heading
    // listed twice, such as the seed table's, therefore needs two lines.
    at = next + 1;
  }
  EXPECT_THAT(text, HasSubstr("L0 [")) << "step headings at level 0";
  // The flow's own request: the plane mode the tables are built for.
  ASSERT_EQ(host_.Codes(), (std::vector<int>{PF_EVENT_AUTO_SWITCH}));
  EXPECT_EQ(host_.requests[0].record.autoSwitch.chosenPlanes, 2);
  EXPECT_EQ(host_.requests[0].record.autoSwitch.tablePlanes, 2);
  // Everything the build took is given back.
  EXPECT_TRUE(context_.PageData.empty());
  EXPECT_TRUE(context_.BlockPages.empty());
  EXPECT_TRUE(context_.GroupBuffers[0].empty());
  EXPECT_TRUE(context_.Ces[0].headerCopy.empty());
  EXPECT_EQ(context_.Capacity, 0xFFFFFFFFu);
}

// Compared with the full run, the first list lacks CheckMapping, EraseFail, SlcGroups, EraseSlc,
// PmtInfo and SeedByMap. The second build turns page groups on without TLC, which brings back
// SlcGroups but not EraseSlc.
TEST_F(BuildFlowTest, OptionalStepsRunOnlyWhenTheirSwitchesAskForThem) {
  // No erase-fail map, no page groups, no remap; the PMT information kept in the defect table.
  steps_.actions["Load"] = [](BuildRun& run) {
    run.context.Ces[0].descriptor.pmtInfoInIdbt = true;
    // Replaces the 1 that the fake load set just before calling this action.
    run.state1p.numberOfPBD = 2;
    return true;
  };
  ASSERT_EQ(Build(), 1);
  EXPECT_THAT(steps_.calls, ElementsAre("Load", "Generate2p", "Uniform", "Trial2p", "Trial1p",
                                        "Capacity", "Debug", "SystemBlocks", "ReturnCapacity",
                                        "ShortMap", "Seed", "Ldbt", "L2p", "Pgt", "Seed"));
  EXPECT_THAT(log_.Text(), Not(HasSubstr("[ BuildPMTInfo ]")));
  // Page groups without TLC: no SLC erase.
  steps_.calls.clear();
  // Without the action the next load leaves one page group again.
  steps_.actions.clear();
  info_ = ValidInfo(2, 2, log_.holder());
  info_.multiPageGroup = 1;
  ASSERT_EQ(Build(), 1);
  EXPECT_THAT(steps_.calls, ::testing::Contains("SlcGroups"));
  EXPECT_THAT(steps_.calls, Not(::testing::Contains("EraseSlc")));
}

// Fails one step per row and expects that step's code and log line. Some rows share both, such as
// SlcGroups and ShortMap or Seed and SeedByMap, so the last recorded call is what shows which step
// ended the build.
TEST_F(BuildFlowTest, EachFailingStepLeavesItsCodeAndMessage) {
  const struct {
    const char* step;
    uint32_t code;
    const char* line;
  } cases[] = {
      {"Uniform", PF_ERROR_UNIFORM_SETTING, "Uniforming Setting failed "},
      {"EraseFail", PF_ERROR_ERASE_FAIL_MAP, "Marking erase fail block IDBT table failed"},
      {"SlcGroups", PF_ERROR_GROUP_A_MAP, "Generate pg0 groupa map failed"},
      {"SystemBlocks", PF_ERROR_SYSTEM_BLOCKS, "Allocate system blocks failed"},
      {"ReturnCapacity", PF_ERROR_RETURN_CAPACITY, "ReturnCapacity failed"},
      {"EraseSlc", PF_ERROR_SYSTEM_BLOCKS, "EraseSlcBlkTable failed"},
      {"ShortMap", PF_ERROR_GROUP_A_MAP, "Generate pg0 groupa map failed"},
      {"Seed", PF_ERROR_SEED_TABLE, "Set New Scramble Seed Table failed"},
      {"PmtInfo", PF_ERROR_PMT_INFO, "Building PMTinfo failed"},
      {"SeedByMap", PF_ERROR_SEED_TABLE, "Set New Scramble Seed Table failed"},
      {"Ldbt", PF_ERROR_LDBT, "Building LDBT failed"},
      {"L2p", PF_ERROR_L2P_BLOCK, "Building L2PBlk failed"},
      {"Pgt", PF_ERROR_PGT_BLOCK, "PFBuilding PGTBlk failed"},
      {"Capacity", PF_ERROR_RETURN_CAPACITY, "CalculateCapacity failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    info_ = ValidInfo(2, 2, log_.holder());
    // The four switches make the optional steps run; without them a row such as "EraseFail" would
    // never reach its failure.
    info_.returnEraseFailMap = 1;
    info_.multiPageGroup = 1;
    info_.isTlc = 1;
    info_.scrambleRemap = 1;
    state_ = PresetState();
    steps_.calls.clear();
    // Assigning the whole map also drops the failing action of the row before.
    steps_.actions = {{c.step, [](BuildRun&) { return false; }}};
    // The log keeps growing over the rows, so only the text after this point belongs to the
    // current build.
    const size_t log_before = log_.Text().size();
    EXPECT_EQ(Build(), 0);
    EXPECT_EQ(context_.LastError, c.code);
    EXPECT_EQ(steps_.calls.back(), c.step) << "the build ends at the failing step";
    EXPECT_THAT(log_.Text().substr(log_before), HasSubstr(c.line));
    EXPECT_THAT(log_.Text().substr(log_before), Not(HasSubstr("[ Pre-Format Done ]")));
  }
}

// A step can set a code of its own before it fails, and the flow ORs the step's code onto it. With
// memory code 1, 0xA becomes 0xB and 0xC becomes 0xD, while 9 already has that bit and stays 9. As
// 0xB is also what a failed L2P step leaves, the log line is needed to tell the two apart.
TEST_F(BuildFlowTest, TheHostReadsTheOrOfTheInnerCodeAndTheStepCode) {
  const struct {
    const char* step;
    uint32_t inner;
    uint32_t expected;
    const char* line;
  } cases[] = {
      // A table writer short of memory sets 1 before its step fails.
      {"PmtInfo", PF_ERROR_MEMORY, 0xA | 1, "Building PMTinfo failed"},
      {"Pgt", PF_ERROR_MEMORY, 0xC | 1, "PFBuilding PGTBlk failed"},
      {"Ldbt", PF_ERROR_MEMORY, 9 | 1, "Building LDBT failed"},
      // An L2P step whose group A map could not be regenerated: 0xB | 8.
      {"L2p", PF_ERROR_GROUP_A_MAP, 0xB, "Building L2PBlk failed"},
      {"SystemBlocks", PF_ERROR_GROUP_A_MAP, 7 | 8, "Allocate system blocks failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Captures the row by reference, which holds because the next row, or the code after the loop,
    // replaces the action before another build runs.
    steps_.actions = {{c.step, [&](BuildRun& run) {
                         run.log.Detail("< Failed > - Allocate space");
                         run.context.SetError(c.inner);
                         return false;
                       }}};
    const size_t log_before = log_.Text().size();
    EXPECT_EQ(Build(), 0);
    EXPECT_EQ(context_.LastError, c.expected);
    EXPECT_THAT(log_.Text().substr(log_before), HasSubstr("< Failed > - Allocate space"));
    EXPECT_THAT(log_.Text().substr(log_before), HasSubstr(c.line));
  }

  // A step that sets a code ends the build even when it returns done, also the trial placement
  // whose outcome the build otherwise ignores; nothing is ORed over that code.
  steps_.calls.clear();
  // The step returns true here, so the code it set is the only thing that can end the build.
  steps_.actions = {{"Trial2p", [](BuildRun& run) {
                       run.context.SetError(PF_ERROR_STEP_NOT_AVAILABLE);
                       return true;
                     }}};
  EXPECT_EQ(Build(), 0);
  // Equality shows that no step code was ORed in, unlike in the rows above.
  EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_STEP_NOT_AVAILABLE));
  EXPECT_EQ(steps_.calls.back(), "Trial2p");
  // A failed trial without a code does not end the build, and a new build starts from 0.
  steps_.actions = {{"Trial2p", [](BuildRun&) { return false; }}};
  EXPECT_EQ(Build(), 1);
  EXPECT_EQ(context_.LastError, 0u);
}

// The load's own code reaches the caller unchanged, with no step code ORed onto it. The last row
// fails without setting any code, and the flow has to put the memory code there so that a failed
// build does not end with 0.
TEST_F(BuildFlowTest, AFailedLoadKeepsItsCodeAndNeverEndsWithZero) {
  const struct {
    uint32_t set;
    uint32_t expected;
  } cases[] = {{PF_ERROR_LOAD_IDBT, 4},        {PF_ERROR_READ_BMT, 0x10},
               {PF_ERROR_READ_PGT, 0x11},      {PF_ERROR_READ_BAD_COLUMN, 0x12},
               {PF_ERROR_READ_SLC_IDBT, 0x13}, {PF_ERROR_NONE, PF_ERROR_MEMORY}};
  for (const auto& c : cases) {
    steps_.calls.clear();
    steps_.actions = {{"Load", [&](BuildRun& run) {
                         // For the PF_ERROR_NONE row nothing is set, which leaves the choice of a
                         // code to the flow.
                         if (c.set != 0) run.context.SetError(c.set);
                         return false;
                       }}};
    EXPECT_EQ(Build(), 0);
    EXPECT_EQ(context_.LastError, c.expected) << "load set " << c.set;
    EXPECT_THAT(steps_.calls, ElementsAre("Load"));
  }
  // Checked once after the loop, as the log holds the lines of all the rows. The second text
  // belongs to the row without a code.
  EXPECT_THAT(log_.Text(), HasSubstr("[ Loading 1p IDBT table failed ]"));
  EXPECT_THAT(log_.Text(), HasSubstr("the defect table load ran out of memory"));
}

// Follows one plane choice through the whole build: the planes the load sees, the first trial, the
// request to the host, the image that goes on, and the count and state the caller gets back.
TEST_F(BuildFlowTest, ThePlaneChoiceDecidesTheSwitchTheImageAndTheState) {
  const struct {
    uint8_t planes;  // the record's
    uint32_t force_one;
    int chosen;
    // The first two are the values in the auto-switch request. They differ under forceOnePlane: a
    // choice of 2 is sent as chosen 2 with tables for 1, and the caller's record then ends at 1.
    uint8_t sent_chosen, sent_tables, final_planes;
    uint8_t state_marker;  // 1: the caller got the 1-plane state, 2: the multi-plane one
  } cases[] = {
      {2, 0, 2, 2, 2, 2, 2}, {2, 1, 2, 2, 1, 1, 1},
      {4, 0, 1, 1, 1, 1, 1}, {3, 0, 2, 2, 2, 2, 2},  // 3 planes run as 2
      {4, 1, 4, 4, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "planes " << int{c.planes} << " force " << c.force_one
                                      << " chosen " << c.chosen);
    info_ = ValidInfo(2, 2, log_.holder());
    info_.numberOfPlanes = c.planes;
    info_.forceOnePlane = c.force_one;
    state_ = PresetState();
    // Cleared for each row, because the request check below expects exactly one code.
    host_.requests.clear();
    steps_.trial_planes.clear();
    steps_.chosen_planes = c.chosen;
    uint8_t planes_at_load = 0;
    steps_.actions = {
        {"Load",
         [&](BuildRun& run) {
           // Read during the load, which shows that a record with 3 planes is cut to 2 before the
           // first step and not at the capacity step.
           planes_at_load = run.info.numberOfPlanes;
           return true;
         }},
        {"Uniform",
         [](BuildRun& run) {
           // Tags the two states with different values, so the caller's copy shows which of them
           // the flow handed back.
           run.state1p.reserved5 = 1;
           run.state2p.reserved5 = 2;
           return true;
         }},
        {"SystemBlocks",
         [&](BuildRun& run) {
           // The chosen image went on; the others are gone.
           EXPECT_NE(run.imageFinal, nullptr);
           EXPECT_EQ(run.image1p, nullptr);
           EXPECT_EQ(run.image2p, nullptr);
           return true;
         }},
    };
    ASSERT_EQ(Build(), 1) << context_.LastError;
    EXPECT_EQ(planes_at_load, c.planes == 3 ? 2 : c.planes);
    // With forceOnePlane the first trial already walks one plane, whatever the record says.
    EXPECT_EQ(steps_.trial_planes.front(), c.force_one ? 1 : (c.planes == 3 ? 2 : c.planes));
    ASSERT_EQ(host_.Codes(), (std::vector<int>{PF_EVENT_AUTO_SWITCH}));
    EXPECT_EQ(host_.requests[0].record.autoSwitch.chosenPlanes, c.sent_chosen);
    EXPECT_EQ(host_.requests[0].record.autoSwitch.tablePlanes, c.sent_tables);
    // The flow writes the count back into the caller's record: a row with 4 planes and a choice of
    // 1 ends at 1.
    EXPECT_EQ(info_.numberOfPlanes, c.final_planes);
    EXPECT_EQ(state_.reserved5, c.state_marker);
  }
}

// Covers two ways to lose the plane choice: the host refuses the switch, or the capacity step
// hands out a count the flow does not take.
TEST_F(BuildFlowTest, ARefusedSwitchOrNoPlaneChoiceFails) {
  host_.refused = {PF_EVENT_AUTO_SWITCH};
  EXPECT_EQ(Build(), 0);
  EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_AUTO_SWITCH));
  EXPECT_THAT(log_.Text(), HasSubstr("AutoSwitch failed"));

  // Lets the host accept the switch again, so the failures below come from the plane counts alone.
  host_.refused.clear();
  // All three are refused as a choice, even 3, which a record may carry and which then runs as 2.
  for (int chosen : {0, 3, 8}) {
    steps_.calls.clear();
    steps_.chosen_planes = chosen;
    EXPECT_EQ(Build(), 0);
    EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_RETURN_CAPACITY));
    // The step itself succeeded, so it is the check of its plane count that ends the build here.
    EXPECT_EQ(steps_.calls.back(), "Capacity");
    EXPECT_EQ(info_.numberOfPlanes, 2) << "no plane count of 0 written back";
  }
}

// Builds twice with the same loaded values. The failed build leaves the caller's record in host
// byte order, the successful one converts it to big-endian.
TEST_F(BuildFlowTest, TheCallerGetsABigEndianStateOnlyAfterSuccess) {
  steps_.actions["Load"] = [](BuildRun& run) {
    run.state1p.numberOfPBD = 1;
    // The bytes all differ, so a swapped order cannot pass: big-endian gives 00 12 34 56 at
    // offsets 10 to 13 below.
    run.state1p.Capacity = 0x00123456;
    run.state1p.pageGroup[0].pagesPerBlock = 0x0180;
    return true;
  };
  // Fails after the state has been filled in but before the build is done.
  steps_.actions["Ldbt"] = [](BuildRun&) { return false; };
  ASSERT_EQ(Build(), 0);
  // Failed late: host order as the steps left it.
  EXPECT_EQ(+state_.Capacity, 0x00123456u);
  // 0x0101 reads the same in either byte order, so this shows that the block number arrived; the
  // capacity above shows the order.
  EXPECT_EQ(+state_.idbtBlock[1], 0x0101);
  EXPECT_EQ(state_.numberOfDevices, 2);

  steps_.actions.erase("Ldbt");
  // The failed build left its values in the record, so the second one starts from the preset
  // again.
  state_ = PresetState();
  // The state dump checked at the end of the test is looked for with supervisor logging on.
  log_.Supervisor();
  ASSERT_EQ(Build(), 1);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&state_);
  // Pairs of byte offset and value. For instance the 0x0180 pages per block set by the load appear
  // as 01 at offset 123 and 80 at 124.
  const uint8_t expected[][2] = {{10, 0x00},  {11, 0x12},  {12, 0x34}, {13, 0x56}, {6, 2},
                                 {7, 2},      {8, 1},      {78, 0x01}, {79, 0x00}, {80, 0x01},
                                 {81, 0x01},  {94, 0x00},  {95, 0x10}, {96, 0x00}, {97, 0x11},
                                 {123, 0x01}, {124, 0x80}, {18, 0xFF}, {19, 0xFF}};
  for (const auto& e : expected) EXPECT_EQ(bytes[e[0]], e[1]) << "offset " << int{e[0]};
  EXPECT_THAT(log_.Text(), HasSubstr("[ _pReadNftlStateInfo ] "));
}

// Gives both images 16 good blocks per CE and then marks defects in the multi-plane image of CE 1
// only, so the logged counts show which image and which CE they were taken from.
TEST_F(BuildFlowTest, CalculatedBlocksAreLoggedPerCeInEngineerMode) {
  log_.Engineer();
  info_.forceOnePlane = 0;
  steps_.actions["Load"] = [](BuildRun& run) {
    for (int n = 0; n < 2; ++n) {
      run.context.Ces[n].descriptor.blockCount = 16;
      // Zero bits are good blocks, so every count starts at the full 16.
      run.image1p->ce[n].badBlockBitmap.fill(0);
      run.image2p->ce[n].badBlockBitmap.fill(0);
    }
    run.image2p->ce[1].badBlockBitmap[0] = 0x81;  // blocks 0 and 7: pairs (0,1), (6,7) lost
    run.state1p.numberOfPBD = 1;
    return true;
  };
  ASSERT_EQ(Build(), 1);
  const std::string text = log_.Text();
  EXPECT_THAT(text, HasSubstr(" [ CE0 ] calculated blocks : 16 "));
  EXPECT_THAT(text, HasSubstr(" [ CE1 ] calculated blocks : 16 "));
  // CE 1 is logged with both numbers: 16 from the one-plane image, and 12 from the other, where
  // two lost pairs take 4 blocks. Counted as single blocks the two marks would leave 14.
  EXPECT_THAT(text, HasSubstr(" [ CE1 ] calculated blocks : 12 "));
}

// The steps this library has, after a load of one page group whose blocks are all good: the
// build runs through every step to its end and leaves its tables in the flash.
class LoadedSteps : public AvailableSteps {
 public:
  // Fills in by hand what a load would read from the flash, in the descriptors and the one-plane
  // image; the steps after it work from there. The sizes have to agree with each other, since the
  // map functions answer bad for any block that lies outside a map.
  bool LoadOnePlaneTables(BuildRun& run) override {
    run.state1p.numberOfPBD = 1;
    for (int n = 0; n < run.CeCount(); ++n) {
      IdbtDescriptor& d = run.context.Ces[n].descriptor;
      // Sets the size of the maps below: 2,048 blocks take 256 bytes as a bitmap and 1,024 bytes
      // as PGT nibbles.
      d.blockCount = 2048;
      d.pagesPerBlock = 256;
      d.sectorsPerPage = 16;
      d.layoutVersion = IdbtDescriptor::kLayoutCurrent;
      d.pageGroupCount = 1;
      d.groups[0].mappingPage = 1;
      // The block bitmap then covers bytes 1024 to 1279 of the mapping page.
      d.groups[0].blockMapOffset = 1024;
      d.pgtPageCount = 2;
      // The 1,024 nibble bytes fit the first of the two PGT pages.
      d.pgtPageLength = 4096;
      TableImage::Ce& ce = run.image1p->ce[n];
      // Zero means good in all three maps: a clear bit in the two bitmaps, and nibble 0 in the
      // PGT, where 0 to 3 are good.
      ce.badBlockBitmap.fill(0);
      ce.blockMapping[0].fill(0);
      ce.pgt.fill(0);
    }
    return true;
  }
};

// Runs the library's own steps instead of the recording ones, so it calls BuildNftl directly;
// Build() would pass steps_.
TEST_F(BuildFlowTest, LoadedTablesAreBuiltToTheEnd) {
  LoadedSteps steps;
  EXPECT_EQ(BuildNftl(context_, &info_, &state_, steps), 1);
  EXPECT_EQ(context_.LastError, static_cast<uint32_t>(PF_ERROR_NONE));
  EXPECT_THAT(log_.Text(), HasSubstr("[ Pre-Format Done ]"));
  // The fake host collects faults on its side, so a build that returns 1 could still have left
  // some.
  EXPECT_TRUE(host_.faults.empty());
  // One LDBT page per CE, read back and found as written.
  size_t ldbt = 0;
  for (const auto& [at, page] : host_.pages)
    ldbt += std::string(page.data.begin(), page.data.begin() + 8) == "LDBT0000" ? 1 : 0;
  // The pages are counted by their first eight bytes, which keeps the other tables' pages out of
  // the sum.
  EXPECT_EQ(ldbt, 2u);
}

}  // namespace
}  // namespace preformat
