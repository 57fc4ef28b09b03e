// The step list, the writer lists, the error folds, the scramble mode and the IDBT buffer of a
// production run: pure functions of the run's switches and records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "production/mp_errors.h"
#include "production/mp_run_state.h"
#include "production/run_parameters.h"
#include "production/step_list.h"

namespace ze {
namespace {

using S = MpStep;

// Each row's steps are spelled out from named runs, so an expected list shows what a switch adds.
// With MP and SORT both on and level 7 off, the set-up run appears twice: once before sorting and
// again after the die interleave, ahead of the tail.
TEST(MpStepListTest, OrderFollowsTheSwitches) {
  const std::vector<S> setup = {S::kConfigureEcc, S::kSendFlashParameterBlock,
                                S::kSendControllerParameters, S::kSendScrambleSetting};
  // Concatenates the runs in argument order and keeps duplicates, which the rows that repeat the
  // set-up or the erase depend on.
  const auto join = [](std::initializer_list<std::vector<S>> parts) {
    std::vector<S> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::vector<S> switch_first = {S::kSwitchToModuleFirmware};
  const std::vector<S> tail_one = {S::kSendReadRetryTable, S::kScanInitialDefect, S::kSendLdbtTable,
                                   S::kEraseAllBlocks};
  // Repeats the last two steps of tail_one. The product of banks and dies alone does not decide on
  // it: 4 x 2 = 8 goes without, while 5 x 1 = 5 and 3 x 3 = 9 get it.
  const std::vector<S> second_pass = {S::kSendLdbtTable, S::kEraseAllBlocks};
  const std::vector<S> finish = {S::kRunPreformat, S::kWriteSystemBlocks};
  struct Case {
    std::string what;
    // Filled by position; the row labels give the order as MP, SORT, level 7, banks, dies.
    StepListSwitches switches;
    std::vector<S> steps;
    // Also true for MP 0 with SORT 0, whose list holds no sorting step at all. Level 7 makes it
    // true only together with SORT: with SORT 0 the run goes on to the preformat.
    bool ends_after_sorting;
  } cases[] = {
      {"MP 0, SORT 0", {false, false, false, 2, 1}, join({switch_first, setup}), true},
      {"MP 0, SORT 1",
       {false, true, false, 2, 1},
       join({switch_first, setup, {S::kRunSortingStep}}),
       true},
      {"MP 1, SORT 1, level 7",
       {true, true, true, 2, 1},
       join({switch_first, setup, {S::kRunSortingStep}}),
       true},
      {"MP 1, SORT 0, 4 banks x 2 dies",
       {true, false, false, 4, 2},
       join({switch_first, {S::kApplyDieInterleave}, setup, tail_one, finish}),
       false},
      {"MP 1, SORT 0, level 7 without sorting",
       {true, false, true, 1, 1},
       join({switch_first, {S::kApplyDieInterleave}, setup, tail_one, finish}),
       false},
      {"MP 1, SORT 1, 2 banks",
       {true, true, false, 2, 1},
       join({switch_first,
             setup,
             {S::kRunSortingStep, S::kApplyDieInterleave},
             setup,
             tail_one,
             finish}),
       false},
      {"MP 1, SORT 0, 5 banks",
       {true, false, false, 5, 1},
       join({switch_first, {S::kApplyDieInterleave}, setup, tail_one, second_pass, finish}),
       false},
      {"MP 1, SORT 1, 3 banks x 3 dies",
       {true, true, false, 3, 3},
       join({switch_first,
             setup,
             {S::kRunSortingStep, S::kApplyDieInterleave},
             setup,
             tail_one,
             second_pass,
             finish}),
       false},
  };
  for (const Case& c : cases) {
    // Vector equality covers order and length, so a step that is moved, doubled or left over fails
    // the row.
    EXPECT_EQ(BuildStepList(c.switches), c.steps) << c.what;
    EXPECT_EQ(EndsAfterSorting(c.switches), c.ends_after_sorting) << c.what;
  }
}

// An unassigned controller is not treated like the two kinds with empty lists: it still gets list
// B, but without 59, and nothing in list A.
TEST(MpStepListTest, WriterListsByControllerKind) {
  struct Case {
    ControllerKind kind;
    std::vector<uint8_t> list_a;
    std::vector<uint8_t> list_b;
  } cases[] = {
      {ControllerKind::kZe210, {}, {}},
      {ControllerKind::kZe260En, {}, {}},
      {ControllerKind::kUnassigned, {}, {31, 32, 36, 58}},
      {ControllerKind::kZe270, {49}, {31, 32, 36, 58, 59}},
      {ControllerKind::kZe170, {49}, {31, 32, 36, 58, 59}},
  };
  for (const Case& c : cases) {
    const SystemTableWriterLists lists = BuildSystemTableWriterLists(c.kind);
    EXPECT_EQ(lists.list_a, c.list_a) << KindName(c.kind);
    EXPECT_EQ(lists.list_b, c.list_b) << KindName(c.kind);
  }
}

TEST(MpErrorFoldTest, SortingAndTableBuildErrorsFoldIntoTheDeviceCode) {
  // The step's own error lands in the low bits of a fixed base: 22 is 0x16, giving 0x20004016. An
  // error of 0 still gives the nonzero base, so the folded code cannot be tested against zero for
  // success.
  EXPECT_EQ(mp_error::SortingErrorCode(22), 0x20004016u);
  EXPECT_EQ(mp_error::SortingErrorCode(0), 0x20004000u);
  EXPECT_EQ(mp_error::PreformatErrorCode(5), 0x20001405u);
  EXPECT_EQ(mp_error::PreformatErrorCode(0), 0x20001400u);
}

// The mode is the device flag with 0x80 added when scramble is on: flag 0x48 becomes 0xC8 with it
// and stays 0x48 without. In the flag, option bits 0x1E leave 0x0E, the OBP flag or TLC type 1
// gives 0x40, and TLC types 2 and 3 give 0x48.
TEST(MpRunRecordsTest, ScrambleModeAndDeviceFlag) {
  struct Case {
    uint8_t scramble, option_a, obp, tlc;
    uint8_t flag;
    uint8_t mode;
  } cases[] = {
      {0, 0, 0, 0, 0x00, 0x00}, {1, 0, 0, 0, 0x00, 0x80}, {1, 0x1E, 0, 0, 0x0E, 0x8E},
      {0, 0, 1, 0, 0x40, 0x40}, {0, 0, 0, 1, 0x40, 0x40}, {1, 0, 0, 2, 0x48, 0xC8},
      {0, 0, 0, 3, 0x48, 0x48},
  };
  for (const Case& c : cases) {
    // Zeroed for each row, so the four fields set below are the only inputs that differ from zero.
    ZeMpParameters p{};
    p.scramble = c.scramble;
    p.option_bits_a = c.option_a;
    p.obp_flag = c.obp;
    p.tlc_type = c.tlc;
    EXPECT_EQ(DeviceFlagOf(p), c.flag) << int(c.tlc) << " " << int(c.option_a);
    EXPECT_EQ(ScrambleModeOf(p), c.mode) << int(c.tlc) << " " << int(c.option_a);
  }
}

// 2,048 bytes for every chip enable the search may visit, die interleave included; 16 KB at the
// least.
TEST(MpRunRecordsTest, IdbtBufferHoldsEveryChipEnable) {
  struct Case {
    uint8_t channels, banks, dies;
    // One chip enable needs 2,048 bytes and is lifted to 0x4000; 2 x 4 x 1 = 8 reach exactly
    // 0x4000, and 2 x 4 x 2 = 16 are the first row above the minimum, at 0x8000.
    size_t size;
  } cases[] = {{1, 1, 1, 0x4000}, {2, 4, 1, 0x4000}, {2, 4, 2, 0x8000}, {2, 8, 4, 0x20000}};
  for (const Case& c : cases) {
    ZeMpParameters p{};
    p.channels = c.channels;
    p.banks = c.banks;
    p.dies = c.dies;
    // The casts print the counts as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(IdbtBufferSize(p), c.size)
        << int(c.channels) << "x" << int(c.banks) << "x" << int(c.dies);
  }
}

}  // namespace
}  // namespace ze
