// Whole production runs with sorting on simulated drives of every production class: the sorting
// run writes an IDBT on every chip enable, the search finds each one, the controller receives
// every chip enable's table, and the run goes on to the table build.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "preformat_api.h"
#include "sorting_production_fixture.h"

namespace ze {

void PrintTo(const MpStep& step, std::ostream* os) {
  *os << MpStepName(step);
}

namespace testing {

void PrintTo(const StepOutcome& outcome, std::ostream* os) {
  *os << MpStepName(outcome.step) << "=" << outcome.result;
}

void PrintTo(const SortingDriveCase& c, std::ostream* os) {
  *os << c.Name();
}

namespace {

// The steps of a run with SORT and MP on before the preformat step: every one passes. A second
// LDBT pass (with its erase) follows when the
// IDBT data of the chip enables passes the 8,192 bytes of one table.
std::vector<StepOutcome> ExpectedSteps(uint32_t chip_enables) {
  std::vector<MpStep> steps = {MpStep::kSwitchToModuleFirmware,  MpStep::kConfigureEcc,
                               MpStep::kSendFlashParameterBlock, MpStep::kSendControllerParameters,
                               MpStep::kSendScrambleSetting,     MpStep::kRunSortingStep,
                               MpStep::kApplyDieInterleave,      MpStep::kConfigureEcc,
                               MpStep::kSendFlashParameterBlock, MpStep::kSendControllerParameters,
                               MpStep::kSendScrambleSetting,     MpStep::kSendReadRetryTable,
                               MpStep::kScanInitialDefect,       MpStep::kSendLdbtTable,
                               MpStep::kEraseAllBlocks};
  if (chip_enables * kIdbtTableBytes > 8192) {
    steps.insert(steps.end(), {MpStep::kSendLdbtTable, MpStep::kEraseAllBlocks});
  }
  std::vector<StepOutcome> outcomes;
  for (MpStep step : steps) outcomes.push_back({step, 1});
  return outcomes;
}

// The steps the log names as failed.
std::vector<std::string> FailedSteps(const std::string& log) {
  static const std::regex line(R"(step (\w+) failed)");
  std::vector<std::string> steps;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    steps.push_back((*it)[1]);
  }
  return steps;
}

struct FoundLine {
  uint32_t channel;
  uint32_t bank;
  IdbtPlace place;
};

std::vector<FoundLine> FindIdbtLines(const std::string& log) {
  static const std::regex line(R"(Find IDBT - CH:(\d+), CE:(\d+), block:(\d+), page:(\d+))");
  std::vector<FoundLine> found;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    found.push_back(
        {static_cast<uint32_t>(std::stoul(m[1])),
         static_cast<uint32_t>(std::stoul(m[2])),
         {static_cast<uint32_t>(std::stoul(m[3])), static_cast<uint32_t>(std::stoul(m[4]))}});
  }
  return found;
}

class SortingProductionTest : public SortingProductionFixture,
                              public ::testing::WithParamInterface<SortingDriveCase> {};

TEST_P(SortingProductionTest, RunReachesThePreformatStepWithEveryChipEnablesIdbtFound) {
  const SortingDriveCase& c = GetParam();
  Open(c);
  const int result = Run();
  const std::string log = LogText();
  const uint32_t chip_enables = c.channels * c.banks;
  // Every step before the table build passes, then the table build and the system block writer;
  // what they make of these small drives is theirs to test. The table builder finds too few
  // blocks on these small TLC drives, and its state holds no more than four chip enables: both
  // stop the run there.
  const std::vector<StepOutcome> before = ExpectedSteps(chip_enables);
  ASSERT_GT(outcomes_.size(), before.size());
  EXPECT_EQ(std::vector<StepOutcome>(outcomes_.begin(), outcomes_.begin() + before.size()), before);
  EXPECT_EQ(outcomes_[before.size()].step, MpStep::kRunPreformat);
  if (c.tlc_type == 0 && chip_enables <= PREFORMAT_MAX_CES) {
    EXPECT_EQ(result, 1) << log;
    EXPECT_EQ(outcomes_.back().step, MpStep::kWriteSystemBlocks);
    EXPECT_TRUE(FailedSteps(log).empty()) << log;
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FailedSteps(log), std::vector<std::string>{"RunPreformat"}) << log;
  }

  // Each chip enable's IDBT, as the sorting run left it on the flash, and the search's finding.
  std::map<size_t, std::vector<uint8_t>> tables;  // per chip enable, from its IDBT page
  std::unique_ptr<sim::NandArray> array = OpenArray();
  ASSERT_NE(array, nullptr);
  const std::vector<FoundLine> lines = FindIdbtLines(log);
  EXPECT_EQ(lines.size(), chip_enables) << log;
  for (uint32_t channel = 0; channel < c.channels; ++channel) {
    for (uint32_t bank = 0; bank < c.banks; ++bank) {
      SCOPED_TRACE("channel " + std::to_string(channel) + " bank " + std::to_string(bank));
      const auto pages = IdbtPagesOn(*array, channel, bank);
      ASSERT_FALSE(pages.empty()) << "no IDBT on the flash";
      // The search goes channel by channel, bank by bank.
      const size_t chip_enable = channel * c.banks + bank;
      if (chip_enable >= lines.size()) continue;
      const FoundLine& line = lines[chip_enable];
      EXPECT_EQ(line.channel, channel);
      EXPECT_EQ(line.bank, bank);
      const std::vector<uint8_t>* found = nullptr;
      for (const auto& [place, bytes] : pages) {
        if (place == line.place) found = &bytes;
      }
      ASSERT_NE(found, nullptr) << "the search names block " << line.place.block << " page "
                                << line.place.page << ", where no IDBT is";
      tables[chip_enable].assign(found->begin() + kIdbtTableOffset,
                                 found->begin() + kIdbtTableOffset + kIdbtTableBytes);
    }
  }

  // The controller received the first four chip enables' tables from the search, then once
  // before each erase pass the four chip enables of that pass: every chip enable's table, and
  // 0xFF where the drive has no chip enable.
  const std::vector<uint8_t> uploads = LdbtUploads();
  const size_t passes = (chip_enables + kChipEnablesPerLdbt - 1) / kChipEnablesPerLdbt;
  ASSERT_EQ(uploads.size(), (1 + passes) * kLdbtBytes);
  EXPECT_TRUE(
      std::equal(uploads.begin(), uploads.begin() + kLdbtBytes, uploads.begin() + kLdbtBytes))
      << "the search's upload and the first pass differ";
  for (size_t chip_enable = 0; chip_enable < passes * kChipEnablesPerLdbt; ++chip_enable) {
    const size_t at = kLdbtBytes + chip_enable * kIdbtTableBytes;
    const std::vector<uint8_t> sent(uploads.begin() + at, uploads.begin() + at + kIdbtTableBytes);
    const auto table = tables.find(chip_enable);
    if (table == tables.end()) {
      EXPECT_EQ(sent, std::vector<uint8_t>(kIdbtTableBytes, 0xFF)) << "slot " << chip_enable;
    } else {
      EXPECT_EQ(sent, table->second) << "chip enable " << chip_enable;
    }
  }
}

// The sorting library's IDBT results stay with the library while MP is on; its other progress
// reaches the host. The only status-8 messages are the search's, one per chip enable, after the
// reset that starts it.
class SortingStatusTest : public SortingProductionFixture {};

TEST_F(SortingStatusTest, SortingStatusReachesTheHostWithoutItsIdbtResults) {
  const SortingDriveCase c{"ZE260", 2, 2, 1, 0};
  Open(c);
  ASSERT_EQ(Run(), 1);
  const size_t reset = listener_.First(ZE_MSG_RESET);
  ASSERT_LT(reset, listener_.heard.size());
  std::multiset<int> sorting_codes;
  for (size_t i = 0; i < reset; ++i) sorting_codes.insert(listener_.heard[i].code);
  EXPECT_EQ(sorting_codes.count(SORTING_STATUS_IDBT_RESULT), 0u);
  EXPECT_GE(sorting_codes.count(SORTING_STATUS_START), 1u);
  EXPECT_GE(sorting_codes.count(SORTING_STATUS_RESULT), 1u);
  size_t search_reports = 0;
  for (size_t i = reset; i < listener_.heard.size(); ++i) {
    if (listener_.heard[i].code == SORTING_STATUS_IDBT_RESULT) ++search_reports;
  }
  EXPECT_EQ(search_reports, c.channels * c.banks);
}

// Every production class (ZE210, ZE210D and ZE210E share one), one and two channels, SLC or MLC
// flash, and TLC flash on the kinds that drive it; one drive of eight chip enables, whose tables
// take two LDBT passes. The TLC drives have one chip enable: the sorting run leaves TLC pages out
// of its tables, which marks each chip enable's IDBT for page mode, and the search refuses a
// drive of more than one page-mode chip enable.
const SortingDriveCase kDrives[] = {
    {"ZE210", 1, 2, 0, 0},   {"ZE210", 2, 2, 1, 0},   {"ZE210D", 1, 2, 1, 0},
    {"ZE210E", 2, 2, 0, 0},  {"ZE260", 1, 2, 0, 0},   {"ZE260", 2, 2, 1, 0},
    {"ZE230", 1, 2, 1, 0},   {"ZE230", 2, 2, 0, 0},   {"ZE260EN", 1, 2, 0, 0},
    {"ZE260EN", 2, 2, 1, 0}, {"ZE260EN", 1, 1, 1, 1}, {"ZE170", 1, 2, 1, 0},
    {"ZE170", 2, 2, 0, 0},   {"ZE170", 1, 1, 1, 1},   {"ZE270", 1, 2, 0, 0},
    {"ZE270", 2, 2, 1, 0},   {"ZE270", 1, 1, 1, 1},   {"ZE270", 2, 4, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Drives, SortingProductionTest, ::testing::ValuesIn(kDrives),
                         [](const ::testing::TestParamInfo<SortingDriveCase>& info) {
                           return info.param.Name();
                         });

}  // namespace
}  // namespace testing
}  // namespace ze
