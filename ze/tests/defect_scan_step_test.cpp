// The initial-defect scan step, the die interleave geometry and the step list's second LDBT pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/production_devices.h"
#include "idbt/die_interleave.h"
#include "nand_test_fixture.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production/mp_errors.h"
#include "production/run_parameters.h"
#include "production/step_list.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "sorting_api.h"
#include "sorting_firmware_image.h"

namespace ze {
namespace {

using testing::KeptLog;

ZeMpParameters Geometry(uint8_t channels, uint8_t banks, uint8_t dies, uint16_t blocks,
                        uint32_t die_interleave) {
  ZeMpParameters p{};
  p.length = ZE_MP_PARAMETERS_LENGTH;
  p.version = ZE_MP_PARAMETERS_VERSION;
  p.channels = channels;
  p.banks = banks;
  p.dies = dies;
  p.planes = 1;
  p.blocks_per_die = blocks;
  p.die_interleave = die_interleave;
  return p;
}

// A field of a packed record, by value: a reference to it may be misaligned.
template <class T>
T Value(T field) {
  return field;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(DieInterleaveTest, GeometryOfTheTables) {
  using P = DieInterleaveProblem;
  const struct Case {
    const char* what;
    ZeMpParameters p;
    P problem;
    DieInterleaveGeometry geometry;  // blocks, dies, banks, interleave factor
  } cases[] = {
      {"2 ch x 2 banks x 2 dies, 1000 blocks, on: n = 8 joins two dies",
       Geometry(2, 2, 2, 1000, 1),
       P::kNone,
       {2024, 1, 2, 1}},
      {"1 ch x 2 banks x 2 dies, on: n = 4 joins nothing, the banks count the dies",
       Geometry(1, 2, 2, 1000, 1),
       P::kNone,
       {1000, 2, 4, 2}},
      {"2 ch x 2 banks x 4 dies, on: n = 16 counts in eights from the starting geometry",
       Geometry(2, 2, 4, 1000, 1),
       P::kNone,
       {2024, 2, 4, 2}},
      {"2 ch x 4 banks x 4 dies, on: n = 32 joins four dies",
       Geometry(2, 4, 4, 1024, 1),
       P::kNone,
       {4096, 1, 4, 1}},
      {"off, 2 dies: the blocks are rounded up by a power of two",
       Geometry(2, 2, 2, 1000, 0),
       P::kNone,
       {2024, 2, 2, 1}},
      {"off, 4 dies: every die one power of two further, as the sorting numbers them",
       Geometry(1, 1, 4, 1000, 0),
       P::kNone,
       {4072, 4, 1, 1}},
      {"off, 4 dies of a power of two", Geometry(1, 1, 4, 4096, 0), P::kNone, {16384, 4, 1, 1}},
      {"off, 1 die: nothing changes", Geometry(2, 4, 1, 1000, 0), P::kNone, {1000, 1, 4, 1}},
      {"1 ch x 8 banks x 1 die, on: n = 8 would leave 0 dies",
       Geometry(1, 8, 1, 1000, 1),
       P::kNoDiesLeft,
       {}},
      {"2 ch x 8 banks x 1 die, on: n = 16 would leave 0 dies",
       Geometry(2, 8, 1, 1000, 1),
       P::kNoDiesLeft,
       {}},
      {"0 dies, on", Geometry(1, 2, 0, 1000, 1), P::kNoDiesLeft, {}},
      {"off, 2 dies of 40000 blocks: 105536 blocks do not fit 16 bits",
       Geometry(1, 1, 2, 40000, 0),
       P::kTooManyBlocks,
       {}},
  };
  for (const Case& c : cases) {
    DieInterleaveGeometry untouched{7, 7, 7, 7};
    DieInterleaveGeometry g = untouched;
    EXPECT_EQ(ComputeDieInterleave(c.p, &g), c.problem) << c.what;
    EXPECT_EQ(g, c.problem == P::kNone ? c.geometry : untouched) << c.what;
  }
}

// A chip enable's dies are numbered one power of two apart; the numbers between are no blocks.
TEST(DieInterleaveTest, NumbersBetweenTheDiesAreNoBlocks) {
  const struct {
    ZeMpParameters p;
    uint32_t block;
    bool of_a_die;
  } cases[] = {
      {Geometry(1, 1, 2, 1000, 0), 999, true},   {Geometry(1, 1, 2, 1000, 0), 1000, false},
      {Geometry(1, 1, 2, 1000, 0), 1023, false}, {Geometry(1, 1, 2, 1000, 0), 1024, true},
      {Geometry(1, 1, 2, 1000, 0), 2023, true},  {Geometry(1, 1, 1, 1000, 0), 1010, true},
      {Geometry(1, 1, 2, 1024, 0), 1024, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBlockOfADie(c.p, c.block), c.of_a_die)
        << Value(c.p.dies) << " dies of " << Value(c.p.blocks_per_die) << ", block " << c.block;
  }
}

// Until ApplyDieInterleave runs, the controller and the search see the chips as they are, the
// dies of a chip enable one power of two apart; afterwards what it computed.
TEST(TablesGeometryTest, TheChipsUntilTheDieInterleaveIsApplied) {
  MpRunState run;
  run.parameters = Geometry(1, 1, 2, 1000, 1);
  EXPECT_EQ(TablesGeometry(run), (DieInterleaveGeometry{2024, 2, 1, 1}));
  EXPECT_EQ(WithTablesBanks(run).banks, 1);
  run.table_blocks = 1000;
  run.table_dies = 2;
  run.table_banks = 2;
  run.interleave_factor = 2;
  EXPECT_EQ(TablesGeometry(run), (DieInterleaveGeometry{1000, 2, 2, 2}));
  EXPECT_EQ(WithTablesBanks(run).banks, 2);
  EXPECT_EQ(Value(WithTablesBanks(run).dies), 2);
  // A chip enable of more block numbers than the tables hold is stated as it is.
  run = MpRunState{};
  run.parameters = Geometry(1, 1, 2, 40000, 0);
  EXPECT_EQ(TablesGeometry(run), (DieInterleaveGeometry{40000, 2, 1, 1}));
}

class DefectScanTest : public testing::NandCommandTest {};

TEST_F(DefectScanTest, ApplyDieInterleaveKeepsTheGeometryOrRefusesBeforeAnyChange) {
  auto device = Device(ControllerKind::kZe210);
  auto* production = static_cast<CZe210DowngradeDevice*>(device.get());
  KeptLog log(*device);
  device->set_run_parameters(Geometry(2, 2, 2, 1000, 1));
  ASSERT_EQ(production->ApplyDieInterleave(), 1);
  const MpRunState& run = device->run_state();
  EXPECT_EQ(run.table_blocks, 2024u);
  EXPECT_EQ(run.table_dies, 1u);
  EXPECT_EQ(run.table_banks, 2u);
  EXPECT_EQ(run.interleave_factor, 1u);
  // The run's copy keeps the chips as they are; the tables' geometry stands beside it.
  EXPECT_EQ(Value(device->run_parameters().blocks_per_die), 1000);
  EXPECT_EQ(Value(device->run_parameters().dies), 2);
  const std::vector<std::string> lines = log.lines();
  EXPECT_TRUE(Contains(lines, "[ Die Interleave ]"));
  EXPECT_TRUE(Contains(lines, "ch:2, bank:2, dies:2, blocks:1000"));
  EXPECT_TRUE(Contains(lines, "ch:2, bank:2, dies:1, blocks:2024"));

  device->set_run_parameters(Geometry(1, 8, 1, 1000, 1));
  EXPECT_EQ(production->ApplyDieInterleave(), 0);
  EXPECT_EQ(device->last_error(), mp_error::kDieInterleaveGeometry);
  EXPECT_EQ(run.table_blocks, 2024u);
  EXPECT_EQ(run.table_dies, 1u);
  EXPECT_EQ(run.table_banks, 2u);
  EXPECT_TRUE(Contains(log.lines(), "die interleave would leave 0 dies per unit"));
  EXPECT_TRUE(requests().empty());
}

// The second LDBT table and erase pass run whenever the chip enables' IDBT data passes the 8,192
// bytes of one table, besides the banks and dies that asked for it before.
TEST(StepListSecondPassTest, EveryChipEnablesTableGoesOut) {
  const struct Case {
    const char* what;
    uint32_t channels, banks, dies;
    bool second_pass;
  } cases[] = {
      {"2 ch x 4 banks: chip enables 4 to 7 are in the second table", 2, 4, 1, true},
      {"2 ch x 3 banks", 2, 3, 1, true},
      {"2 ch x 2 banks fill one table", 2, 2, 1, false},
      {"1 ch x 4 banks fill one table", 1, 4, 1, false},
      {"1 ch x 5 banks", 1, 5, 1, true},
      {"1 ch x 3 banks x 3 dies", 1, 3, 3, true},
  };
  for (const Case& c : cases) {
    StepListSwitches s;
    s.mp = true;
    s.channels = c.channels;
    s.banks = c.banks;
    s.dies = c.dies;
    const std::vector<MpStep> list = BuildStepList(s);
    EXPECT_EQ(std::count(list.begin(), list.end(), MpStep::kSendLdbtTable), c.second_pass ? 2 : 1)
        << c.what;
    EXPECT_EQ(std::count(list.begin(), list.end(), MpStep::kEraseAllBlocks), c.second_pass ? 2 : 1)
        << c.what;
    EXPECT_EQ(list.back(), MpStep::kWriteSystemBlocks) << c.what;
  }
}

int Heard(int code, const void*, int, void* context) {
  auto* heard = static_cast<std::vector<int>*>(context);
  heard->push_back(code);
  return 1;
}

int RefuseReset(int code, const void*, int, void*) {
  return code == ZE_MSG_RESET ? 0 : 1;
}

// A production class whose IDBT search and flow steps answer from a script, so the scan step's
// branches can be driven one by one. The commands the step itself sends still reach the drive.
template <class Base>
class ScriptedScanDevice : public Base {
 public:
  using Base::Base;

  struct Outcome {
    int result;
    uint32_t error;  // left in the last error with the result
    uint8_t chip_enables_found = 0;
  };
  std::vector<Outcome> outcomes;
  std::vector<uint32_t> start_counts;
  std::vector<MpStep> steps;
  std::optional<MpStep> failing_step;
  uint32_t failing_error = 0;
  // The run's parameters and sorting options as the sorting step saw them.
  ZeMpParameters sorted_parameters{};
  ZeSortingOptions sorted_options{};

  int FindIdbtStep(uint32_t start_count) override {
    start_counts.push_back(start_count);
    if (start_counts.size() > outcomes.size()) {
      ADD_FAILURE() << "an IDBT search the script does not expect";
      return 0;
    }
    const Outcome& o = outcomes[start_counts.size() - 1];
    if (o.error != 0) this->set_last_error(o.error);
    this->run_state().idbt.chip_enables_found = o.chip_enables_found;
    return o.result;
  }

  int RunStep(MpStep step) override {
    steps.push_back(step);
    if (step == MpStep::kRunSortingStep) {
      sorted_parameters = this->run_parameters();
      if (sorted_parameters.sorting_options != nullptr) {
        sorted_options = *sorted_parameters.sorting_options;
      }
    }
    if (failing_step == step) {
      this->set_last_error(failing_error);
      return 0;
    }
    return 1;
  }
};

class ScanStepTest : public testing::NandCommandTest {
 protected:
  template <class Base>
  std::unique_ptr<ScriptedScanDevice<Base>> Scripted(const ZeMpParameters& caller) {
    Device(ControllerKind::kZe210);  // installs the responder of a drive with NAND at 1
    auto device = std::make_unique<ScriptedScanDevice<Base>>(drive_);
    device->InquireOnce();
    state_->requests.clear();
    caller_ = caller;
    device->set_run_parameters(caller_);
    device->run_state().caller = &caller_;
    device->run_state().info.defect_scan_byte_3 = 0x33;
    device->run_state().info.defect_scan_byte_10 = 0x1A;
    device->run_state().run_ecc_bits = 40;
    device->SetMessageHandler(Heard, &heard_);
    return device;
  }

  static ZeMpParameters Tlc(uint8_t tlc_type, uint32_t sorting) {
    ZeMpParameters p = Geometry(2, 2, 1, 1000, 0);
    p.tlc_type = tlc_type;
    p.sorting_switch = sorting;
    p.scramble = 1;
    return p;
  }

  ZeMpParameters caller_{};
  std::vector<int> heard_;
};

// The outcomes of the search: found, the factory scan of an unsorted TLC flash of type 1, and
// every other outcome reported as a missing IDBT with what stood behind it in the log.
TEST_F(ScanStepTest, OutcomesOfTheSearch) {
  using O = ScriptedScanDevice<CZe210DowngradeDevice>::Outcome;
  const struct Case {
    const char* what;
    uint8_t tlc_type;
    uint32_t sorting;
    std::vector<O> outcomes;
    int result;
    uint32_t error;
    std::vector<uint32_t> start_counts;
    bool factory_scan;
    std::vector<std::string> log;
  } cases[] = {
      {"found on every chip enable", 0, 0, {{1, 0}}, 1, 0, {1000}, false, {}},
      {"TLC type 1, not sorted: 3 of 4 found in the last 20 blocks, then the factory scan",
       1,
       0,
       {{-1, 0, 3}, {1, 0, 4}},
       1,
       0,
       {20, 1000},
       true,
       {"IDBT found on 3 of 4 chip enables in the last 20 blocks",
        "scan factory initialize defective"}},
      {"TLC type 1, not sorted: still missing after the factory scan",
       1,
       0,
       {{-1, 0, 3}, {-1, 0, 2}},
       0,
       mp_error::kIdbtNotFound,
       {20, 1000},
       true,
       {"IDBT found on 2 of 4 chip enables after the factory defect scan", "Can't find IDBT"}},
      {"TLC type 1, sorted: no factory scan",
       1,
       1,
       {{-1, 0, 3}},
       0,
       mp_error::kIdbtNotFound,
       {1000},
       false,
       {"IDBT found on 3 of 4 chip enables", "Can't find IDBT"}},
      {"MLC: no factory scan",
       0,
       0,
       {{-1, 0}},
       0,
       mp_error::kIdbtNotFound,
       {1000},
       false,
       {"Can't find IDBT"}},
      {"two page-mode chip enables",
       0,
       0,
       {{0, mp_error::kIdbtTable}},
       0,
       mp_error::kIdbtNotFound,
       {1000},
       false,
       {"more than one page-mode chip enable, or the controller refused the LDBT table "
        "(error 0x201A2000)",
        "Can't find IDBT"}},
      {"the ECC block resend failed",
       0,
       0,
       {{0, mp_error::kEccBlock}},
       0,
       mp_error::kIdbtNotFound,
       {1000},
       false,
       {"the ECC block with the IDBT's ECC strength was not accepted (error 0x20001010)",
        "Can't find IDBT"}},
      {"TLC type 1, not sorted: a search error is no reason for the factory scan",
       1,
       0,
       {{0, mp_error::kIdbtTable}},
       0,
       mp_error::kIdbtNotFound,
       {20},
       false,
       {"(error 0x201A2000)", "Can't find IDBT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto device = Scripted<CZe210DowngradeDevice>(Tlc(c.tlc_type, c.sorting));
    KeptLog log(*device);
    device->outcomes = c.outcomes;
    heard_.clear();
    EXPECT_EQ(device->ScanInitialDefectStep(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(device->last_error(), c.error);
    }
    EXPECT_EQ(device->start_counts, c.start_counts);
    EXPECT_EQ(!device->steps.empty(), c.factory_scan);
    EXPECT_EQ(heard_, std::vector<int>{ZE_MSG_RESET});
    const std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(Contains(lines, "[ Scan Initial Defect ]"));
    for (const std::string& text : c.log) EXPECT_TRUE(Contains(lines, text)) << text;
    if (c.result == 1) {
      EXPECT_FALSE(Contains(lines, "Can't find IDBT"));
    }
    EXPECT_TRUE(requests().empty());
  }
}

// The search starts at the last block number of the chip enable, its second die numbered from
// the power of two past the first's 1,000 blocks, where the sorting put the IDBT.
TEST_F(ScanStepTest, SearchCoversEveryDieOfAChipEnable) {
  for (uint8_t tlc_type : {0, 1}) {
    ZeMpParameters p = Tlc(tlc_type, 0);
    p.dies = 2;
    auto device = Scripted<CZe210DowngradeDevice>(p);
    device->outcomes = {{-1, 0, 3}, {1, 0, 4}};
    device->ScanInitialDefectStep();
    const std::vector<uint32_t> expected =
        tlc_type == 1 ? std::vector<uint32_t>{20, 2024} : std::vector<uint32_t>{2024};
    EXPECT_EQ(device->start_counts, expected);
  }
}

TEST_F(ScanStepTest, RefusedResetEndsTheStepBeforeTheSearch) {
  auto device = Scripted<CZe210DowngradeDevice>(Tlc(0, 0));
  device->SetMessageHandler(RefuseReset, nullptr);
  device->set_last_error(0);
  EXPECT_EQ(device->ScanInitialDefectStep(), 0);
  EXPECT_EQ(device->last_error(), 0u);
  EXPECT_TRUE(device->start_counts.empty());
}

// The factory scan sorts at level 6 the flash the caller described, with options of its own,
// and sets the controller up again for what the sorting left.
TEST_F(ScanStepTest, FactoryScanSortsTheCallersFlashWithItsOwnOptions) {
  using S = MpStep;
  const std::vector<S> setup = {S::kConfigureEcc, S::kSendFlashParameterBlock,
                                S::kSendControllerParameters};
  const std::vector<S> after_sorting = {S::kSendScrambleSetting,     S::kRunSortingStep,
                                        S::kApplyDieInterleave,      S::kConfigureEcc,
                                        S::kSendFlashParameterBlock, S::kSendControllerParameters,
                                        S::kSendScrambleSetting};
  for (uint32_t die_interleave : {0u, 1u}) {
    SCOPED_TRACE(die_interleave);
    ZeSortingOptions station{};
    station.length = sizeof(ZeSortingOptions);
    station.level = 1;
    station.mode = 3;
    station.pattern = 2;
    station.setting_byte_11 = 0x11;
    station.setting_word_12 = 0x1212;
    station.setting_word_14 = 0x1414;
    station.setting_word_16 = 0x1616;
    station.read_retry_disable = 1;
    const ZeSortingOptions station_before = station;
    ZeMpParameters caller = Tlc(1, 0);
    caller.die_interleave = die_interleave;
    caller.sorting_options = &station;
    auto device = Scripted<CZe210DowngradeDevice>(caller);
    // What the search changed in the run's copy is dropped: the scan starts from the caller's.
    ZeMpParameters changed = caller;
    changed.force_one_plane = 1;
    changed.obp_flag = 1;
    device->set_run_parameters(changed);
    device->run_state().interleave_factor = 2;
    device->run_state().table_banks = 2;
    device->run_state().scramble_mode = 0;
    device->outcomes = {{-1, 0}, {1, 0}};
    ASSERT_EQ(device->ScanInitialDefectStep(), 1);

    std::vector<S> expected;
    if (die_interleave != 0) expected = setup;
    expected.insert(expected.end(), after_sorting.begin(), after_sorting.end());
    EXPECT_EQ(device->steps, expected);

    const ZeMpParameters& sorted = device->sorted_parameters;
    EXPECT_EQ(Value(sorted.sorting_switch), 1u);
    EXPECT_EQ(Value(sorted.force_one_plane), 0u);
    EXPECT_EQ(Value(sorted.obp_flag), 0);
    EXPECT_EQ(device->run_state().interleave_factor, 1u);
    EXPECT_EQ(device->run_state().table_banks, 0u);
    EXPECT_EQ(device->run_state().scramble_mode, ScrambleModeOf(caller));
    EXPECT_NE(Value(sorted.sorting_options), &station);

    const ZeSortingOptions& o = device->sorted_options;
    EXPECT_EQ(Value(o.level), ZE_SORTING_LEVEL_SCAN_INITIAL_DEFECT);
    EXPECT_EQ(Value(o.mode), 1);
    EXPECT_EQ(Value(o.pattern), 0);
    EXPECT_EQ(Value(o.ecc), 40 / 6);
    EXPECT_EQ(Value(o.setting_byte_3), 0x33);
    EXPECT_EQ(Value(o.setting_byte_10), 0x1A);
    EXPECT_EQ(Value(o.setting_byte_11), 0);
    EXPECT_EQ(Value(o.setting_word_14), 0);
    EXPECT_EQ(Value(o.setting_word_16), 0);
    EXPECT_EQ(Value(o.die_interleave_scan), die_interleave);
    // What the scan does not set comes from the station's record, which stays as it was.
    EXPECT_EQ(Value(o.setting_word_12), 0x1212);
    EXPECT_EQ(Value(o.read_retry_disable), 1u);
    EXPECT_EQ(std::memcmp(&station, &station_before, sizeof(station)), 0);
  }
}

TEST_F(ScanStepTest, FactoryScanWithoutTheCallersRecords) {
  auto device = Scripted<CZe210DowngradeDevice>(Tlc(1, 0));
  device->outcomes = {{-1, 0}, {1, 0}};
  ASSERT_EQ(device->ScanInitialDefectStep(), 1);
  ASSERT_NE(Value(device->sorted_parameters.sorting_options), nullptr);
  EXPECT_EQ(Value(device->sorted_options.length), sizeof(ZeSortingOptions));
  EXPECT_EQ(Value(device->sorted_options.level), ZE_SORTING_LEVEL_SCAN_INITIAL_DEFECT);

  // Outside a run (no caller's record) the scan works from the run's copy.
  auto alone = Scripted<CZe210DowngradeDevice>(Tlc(1, 0));
  alone->run_state().caller = nullptr;
  alone->outcomes = {{-1, 0}, {1, 0}};
  ASSERT_EQ(alone->ScanInitialDefectStep(), 1);
  EXPECT_EQ(Value(alone->sorted_parameters.tlc_type), 1);
  EXPECT_EQ(Value(alone->sorted_parameters.sorting_switch), 1u);
}

// A failed step of the factory scan keeps its own code: a sorting the operator stopped is not a
// missing IDBT, and the search does not run again.
TEST_F(ScanStepTest, FailedFactoryScanStepKeepsItsCode) {
  const uint32_t stopped = mp_error::SortingErrorCode(22);
  for (MpStep step : {MpStep::kRunSortingStep, MpStep::kApplyDieInterleave}) {
    SCOPED_TRACE(MpStepName(step));
    auto device = Scripted<CZe210DowngradeDevice>(Tlc(1, 0));
    KeptLog log(*device);
    device->outcomes = {{-1, 0}};
    device->failing_step = step;
    device->failing_error =
        step == MpStep::kRunSortingStep ? stopped : mp_error::kDieInterleaveGeometry;
    EXPECT_EQ(device->ScanInitialDefectStep(), 0);
    EXPECT_EQ(device->last_error(), device->failing_error);
    EXPECT_EQ(device->start_counts.size(), 1u);
    ASSERT_FALSE(device->steps.empty());
    EXPECT_EQ(device->steps.back(), step);
    const std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(Contains(lines, std::string("factory defect scan: step ") + MpStepName(step)));
    EXPECT_FALSE(Contains(lines, "Can't find IDBT"));
  }
}

// A class with the bad-column switch reads the factory bad columns and enables the table after
// the scan (NAND function 18: the opening read, then the table pieces and the closing write).
TEST_F(ScanStepTest, FactoryScanReadsAndEnablesTheBadColumnsWithTheSwitch) {
  auto ze170 = Scripted<CZe170DowngradeDevice>(Tlc(1, 0));
  ASSERT_TRUE(ze170->register_table_flag());
  ze170->outcomes = {{-1, 0}, {1, 0}};
  ASSERT_EQ(ze170->ScanInitialDefectStep(), 1);
  size_t register_commands = 0;
  for (const auto& request : requests()) {
    if (testing::IsNand(request, 18)) ++register_commands;
  }
  // The opening read, 1 die x 2 chip enables x 2 pieces written, and the close.
  EXPECT_EQ(register_commands, 1u + 1 * 2 * 2 + 1);

  auto ze210 = Scripted<CZe210DowngradeDevice>(Tlc(1, 0));
  ASSERT_FALSE(ze210->register_table_flag());
  ze210->outcomes = {{-1, 0}, {1, 0}};
  ASSERT_EQ(ze210->ScanInitialDefectStep(), 1);
  EXPECT_TRUE(requests().empty());
}

// ---------------------------------------------------------------------------------------------
// The scan step on simulated drives whose flash a sorting run has written.

constexpr uint32_t kSimChannels = 2;
constexpr uint32_t kSimBanks = 2;
constexpr uint16_t kSimBlocks = 64;
constexpr uint16_t kFactoryBlocks = 1024;

// Records the steps of the list as they pass, so a test can tell how far the run went.
class StepRecordingDevice final : public CZe210DowngradeDevice {
 public:
  using CZe210DowngradeDevice::CZe210DowngradeDevice;
  int RunStep(MpStep step) override {
    const int result = CZe210DowngradeDevice::RunStep(step);
    passed.push_back({step, result});
    return result;
  }
  std::vector<std::pair<MpStep, int>> passed;
};

class ScanOnDriveTest : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override {
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  // A drive of `blocks` blocks per chip enable.
  void Open(uint16_t blocks = kSimBlocks) {
    logs_ = NewFolder();
    std::filesystem::create_directories(logs_);
    sim::DriveConfig config;
    config.model = "ZE210";
    config.flash = sim::FlashGeometry{kSimChannels, kSimBanks, 1, 2, blocks, 64, 8192, 1024};
    folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    device_ = std::make_unique<StepRecordingDevice>(drive_);
    device_->InquireOnce();
    device_->SetMessageHandler(Heard, &heard_);
    device_->set_log_folder(logs_);
    ASSERT_TRUE(device_->SetFirmwarePath(WriteImage().c_str()));

    ZeMpParameters& p = parameters_;
    p = Geometry(kSimChannels, kSimBanks, 1, blocks, 0);
    std::memcpy(p.flash_id, "5ED79432765608", 14);
    p.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
    p.planes = 2;
    p.ecc_base = 1;
    p.pages_per_block = 64;
    p.page_size = 8192;
    p.spare_size = 1024;
    p.group_page_type = 1;
    p.port = 3;
    p.scramble = 1;
    p.option_bits_b = ZE_MP_OPTION_B_WRITE_LOG | ZE_MP_OPTION_B_ENGINEER_MODE;
    options_.length = sizeof(ZeSortingOptions);
    options_.kind = 16;
    options_.level = SORTING_LEVEL_NORMAL;
    options_.mode = SORTING_MODE_BLOCK;
    options_.pattern = 3;
    options_.ecc = 17;
    info_.length = ZE_DEVICE_INFO_LENGTH;
    info_.ecc_block_switch = 1;
  }

  std::string WriteImage() {
    return testing::WriteSortingFirmwareImage(
        (std::filesystem::path(logs_) / "firmware.bin").string());
  }

  // A sorting-only run: it leaves the IDBT of every chip enable on the flash.
  void Sort() {
    ZeMpParameters p = parameters_;
    p.sorting_switch = 1;
    p.sorting_options = &options_;
    ASSERT_EQ(device_->RunProductionFlow(&p, &info_), 1)
        << std::hex << device_->last_error() << "\n"
        << LogText();
  }

  std::string LogText() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(logs_)) {
      if (entry.path().extension() != ".txt") continue;
      std::ifstream in(entry.path());
      text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  // The result of `step` in the last run; -1 when the run did not get there.
  int ResultOf(MpStep step) const {
    for (const auto& [s, result] : device_->passed) {
      if (s == step) return result;
    }
    return -1;
  }

  std::vector<uint8_t> LdbtUploads() const {
    std::ifstream in(std::filesystem::path(folder_) / sim::choice::kNandFolderName /
                         sim::choice::kNandLdbtUploadsFile,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  platform::testing::InstalledFakeClock clock_;
  std::string logs_;  // the log folder of the drive opened last
  std::string folder_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<StepRecordingDevice> device_;
  std::vector<int> heard_;
  ZeMpParameters parameters_{};
  ZeSortingOptions options_{};
  ZeDeviceInfo info_{};
};

// A production run after the sorting finds the IDBT of every chip enable, sends the LDBT and
// goes on through the table build.
TEST_F(ScanOnDriveTest, ProductionRunFindsTheIdbtTheSortingLeft) {
  Open();
  Sort();
  device_->passed.clear();
  parameters_.mp_switch = 1;
  device_->RunProductionFlow(&parameters_, &info_);
  EXPECT_EQ(ResultOf(MpStep::kScanInitialDefect), 1) << LogText();
  EXPECT_EQ(ResultOf(MpStep::kSendLdbtTable), 1);
  EXPECT_EQ(ResultOf(MpStep::kRunPreformat), 1) << "the run goes through the table build";
  const std::string log = LogText();
  for (int ch = 0; ch < 2; ++ch) {
    for (int ce = 0; ce < 2; ++ce) {
      EXPECT_NE(log.find("Find IDBT - CH:" + std::to_string(ch) + ", CE:" + std::to_string(ce)),
                std::string::npos)
          << ch << ", " << ce;
    }
  }
  EXPECT_EQ(log.find("scan factory initialize defective"), std::string::npos);
  EXPECT_EQ(log.find("Can't find IDBT"), std::string::npos);
  // The search's own upload and the step list's: each carries the four chip enables' tables.
  const std::vector<uint8_t> uploads = LdbtUploads();
  ASSERT_EQ(uploads.size(), 2 * CZe210DowngradeDevice::kLdbtUploadSize);
  const std::vector<uint8_t>& buffer = device_->run_state().idbt_buffer;
  EXPECT_TRUE(std::equal(uploads.begin(), uploads.begin() + 4 * 2048, buffer.begin()));
  EXPECT_TRUE(std::equal(uploads.begin() + CZe210DowngradeDevice::kLdbtUploadSize,
                         uploads.begin() + CZe210DowngradeDevice::kLdbtUploadSize + 4 * 2048,
                         buffer.begin()));
  EXPECT_NE(buffer[0], 0xFF);
}

// An unsorted TLC flash of type 1 whose last blocks hold the IDBT of only 3 of its 4 chip
// enables gets the factory defect scan: a sorting of level 6 writes every chip enable's IDBT,
// and the search over all blocks finds them.
TEST_F(ScanOnDriveTest, FactoryScanOfAnUnsortedTlcFlashWithThreeOfFourTables) {
  // The IDBT pages come from a sorting of another drive: its IDBT block's first pages, code words
  // as they stand (the SLC area's table among them).
  constexpr uint32_t kCodeRead = 4608;  // the soft-ECC code word in whole sectors
  constexpr uint16_t kCopiedPages = 16;
  Open();
  Sort();
  ASSERT_EQ(device_->FindIdbt(kSimBlocks), 1);
  std::vector<std::vector<std::vector<uint8_t>>> copies(3);
  for (uint8_t unit = 0; unit < 3; ++unit) {
    const MpRunState::IdbtLocation at = device_->run_state().idbt.locations[unit];
    for (uint16_t page = 0; page < kCopiedPages; ++page) {
      std::vector<uint8_t>& code = copies[unit].emplace_back(kCodeRead);
      ASSERT_EQ(device_->ReadPage(kCodeRead, code.data(), unit / 2, unit % 2, kCodeRead / 512,
                                  at.block, page, 0, 9),
                1);
    }
  }
  CloseDrives();

  // A fresh flash whose last block holds the IDBT on chip enables 0 to 2 only. Its blocks are
  // many: the level-6 analysis of a TLC flash leaves no good block on a flash of 64.
  Open(kFactoryBlocks);
  ASSERT_EQ(device_->RunProductionFlow(&parameters_, &info_), 1);  // the controller set up
  constexpr uint16_t kTableBlock = kFactoryBlocks - 2;
  for (uint8_t unit = 0; unit < 3; ++unit) {
    for (uint16_t page = 0; page < kCopiedPages; ++page) {
      ASSERT_EQ(device_->WritePage(kCodeRead, copies[unit][page].data(), unit / 2, unit % 2,
                                   kCodeRead / 512, kTableBlock, page, 0, 9),
                1);
    }
  }

  device_->passed.clear();
  heard_.clear();
  parameters_.mp_switch = 1;
  parameters_.tlc_type = 1;
  // The factory scan reads the factory marks of pages 0 and 1 of each block.
  parameters_.sorting_values[0] = 0xC0;
  EXPECT_EQ(device_->RunProductionFlow(&parameters_, &info_), 0);
  const std::string log = LogText();
  EXPECT_EQ(ResultOf(MpStep::kScanInitialDefect), 1) << std::hex << device_->last_error() << "\n"
                                                     << log;
  EXPECT_NE(ResultOf(MpStep::kRunPreformat), -1) << "the run reaches the table build";
  const size_t scan = log.rfind("scan factory initialize defective");
  ASSERT_NE(scan, std::string::npos);
  EXPECT_NE(log.find("IDBT found on 3 of 4 chip enables in the last 20 blocks"), std::string::npos);
  EXPECT_NE(log.find("Find IDBT - CH:1, CE:1", scan), std::string::npos);
  EXPECT_EQ(log.find("Can't find IDBT"), std::string::npos);
  // Chip enables 0 to 2 keep the tables that were there; chip enable 3's is the one the scan
  // wrote, and its table goes to the controller with the others.
  const MpRunState& run = device_->run_state();
  for (int unit = 0; unit < 3; ++unit) EXPECT_EQ(run.idbt.locations[unit].block, kTableBlock);
  EXPECT_LT(run.idbt.locations[3].block, kTableBlock);
  const std::vector<uint8_t> uploads = LdbtUploads();
  ASSERT_GE(uploads.size(), CZe210DowngradeDevice::kLdbtUploadSize);
  const std::vector<uint8_t> last(uploads.end() - CZe210DowngradeDevice::kLdbtUploadSize,
                                  uploads.end());
  const std::vector<uint8_t> unsent(2048, 0xFF);
  for (int unit = 0; unit < 4; ++unit) {
    EXPECT_FALSE(std::equal(unsent.begin(), unsent.end(), last.begin() + unit * 2048)) << unit;
  }
  EXPECT_TRUE(std::equal(last.begin(), last.end(), run.idbt_buffer.begin()));
}

}  // namespace
}  // namespace ze
