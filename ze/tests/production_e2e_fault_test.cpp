// A drive that stops answering in the middle of a production run: whichever step meets the
// time-out ends the run with that step's error code, the host waits no longer than the commands'
// time-outs, and the drive opens again once it answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "production/mp_errors.h"
#include "sorting_production_fixture.h"

namespace ze {

void PrintTo(const MpStep& step, std::ostream* os) {
  *os << MpStepName(step);
}

namespace testing {

void PrintTo(const StepOutcome& outcome, std::ostream* os) {
  *os << MpStepName(outcome.step) << "=" << outcome.result;
}

namespace {

// The module time-out of the commands of a run, in milliseconds; the inquiry and the sorting
// commands wait less for each try.
constexpr uint64_t kCommandTimeoutMs = 10'000;
constexpr uint64_t kShortestTimeoutMs = 3'000;
// Counts the commands without ever firing: the rule's counter is the drive's command count.
constexpr uint32_t kNeverFires = std::numeric_limits<uint32_t>::max();
// Large enough to outlast any retry of the library; declared spent to let the drive answer again.
constexpr uint32_t kSilentCommands = 1000;

// A production class that tells before each step how far the run is.
template <class Device>
class StepWatchingDevice final : public Device {
 public:
  using Watch = std::function<void(std::optional<MpStep>)>;
  StepWatchingDevice(HANDLE drive, std::vector<StepOutcome>* outcomes, Watch watch)
      : Device(drive), outcomes_(outcomes), watch_(std::move(watch)) {}
  // `watch` hears of each step before it runs, and once more (with no step) after the last step
  // of the list, before the boot.
  int RunStep(MpStep step) override {
    watch_(step);
    const int result = Device::RunStep(step);
    outcomes_->push_back({step, result});
    if (result != 0 && step == MpStep::kWriteSystemBlocks) watch_(std::nullopt);
    return result;
  }

 private:
  std::vector<StepOutcome>* outcomes_;
  Watch watch_;
};

// Where the time-out is put: the step (none for the final boot) and the code the run must end
// with.
struct FaultCase {
  size_t position;  // index into the step list; the list's length for the boot
  uint32_t code;
  // The time-outs the run waits out: one, but the system block writer erases a block whose
  // write failed once more before it gives up.
  uint32_t timeouts = 1;
};

// The run of a ZE270 drive of 2 chip enables of MLC flash with SORT and MP on: every step of
// the list, then the boot.
const std::vector<MpStep>& StepsOfTheRun() {
  static const std::vector<MpStep> steps = {
      MpStep::kSwitchToModuleFirmware,  MpStep::kConfigureEcc,
      MpStep::kSendFlashParameterBlock, MpStep::kSendControllerParameters,
      MpStep::kSendScrambleSetting,     MpStep::kRunSortingStep,
      MpStep::kApplyDieInterleave,      MpStep::kConfigureEcc,
      MpStep::kSendFlashParameterBlock, MpStep::kSendControllerParameters,
      MpStep::kSendScrambleSetting,     MpStep::kSendReadRetryTable,
      MpStep::kScanInitialDefect,       MpStep::kSendLdbtTable,
      MpStep::kEraseAllBlocks,          MpStep::kRunPreformat,
      MpStep::kWriteSystemBlocks};
  return steps;
}

void PrintTo(const FaultCase& fault, std::ostream* os) {
  *os << "time-out at step " << fault.position;
}

std::string CaseName(size_t position) {
  const auto& steps = StepsOfTheRun();
  if (position >= steps.size()) return "Boot";
  return std::to_string(position) + "_" + MpStepName(steps[position]);
}

class ProductionFaultTest : public SortingProductionFixture,
                            public ::testing::WithParamInterface<FaultCase> {
 protected:
  static constexpr SortingDriveCase kDrive{"ZE270", 1, 2, 1, 0};

  // Opens a drive of `config` as its production class, watching each step, with the run's
  // records, log and firmware.
  void OpenWatched(const sim::DriveConfig& config,
                   typename StepWatchingDevice<CZe270DowngradeDevice>::Watch watch) {
    std::filesystem::create_directories(logs_.path());
    config_ = config;
    folder_ = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    device_ = std::make_unique<StepWatchingDevice<CZe270DowngradeDevice>>(drive_, &outcomes_,
                                                                          std::move(watch));
    device_->InquireOnce();
    device_->SetMessageHandler(&MessageListener::Listen, &listener_);
    device_->set_log_folder(logs_.path());
    device_->set_local_time_source([] { return MpLogTime{2024, 5, 6, 7, 8, 9}; });
    ASSERT_TRUE(device_->SetFirmwarePath(WriteFirmwareImage().c_str()));
    records_ = std::make_unique<SortingRunRecords>(kDrive);
    records_->options.plane_option = 1;  // two-plane operation, as the tables are figured for it
  }

  // The commands the drive has seen so far, by the counting rule (the first of the config).
  uint32_t CommandsSeen() {
    sim::DriveState state;
    std::string reason;
    EXPECT_TRUE(sim::LoadDriveState(folder_, &state, &reason)) << reason;
    return state.faults.empty() ? 0 : state.faults[0].seen;
  }

  // A clean run of the drive: the command count before each step and before the boot.
  std::vector<uint32_t> ReferenceRun() {
    sim::DriveConfig config = SortingDriveConfig(kDrive);
    config.faults.push_back({"*", std::nullopt, sim::FaultEffect::kOsError, 121, kNeverFires, 0});
    std::vector<uint32_t> starts;
    OpenWatched(config, [&](std::optional<MpStep>) { starts.push_back(CommandsSeen()); });
    const int result = Run();
    EXPECT_EQ(result, 1) << std::hex << device_->last_error() << "\n" << LogText();
    return starts;
  }
};

TEST_P(ProductionFaultTest, TimeOutEndsTheRunWithTheStepsCode) {
  const FaultCase& fault = GetParam();
  const std::vector<uint32_t> starts = ReferenceRun();
  std::vector<StepOutcome> expected;
  for (MpStep step : StepsOfTheRun()) expected.push_back({step, 1});
  ASSERT_EQ(outcomes_, expected) << LogText();
  ASSERT_LT(fault.position, starts.size());
  CloseDrives();
  outcomes_.clear();
  listener_.heard.clear();

  // The same drive, silent from the first command of the step on.
  sim::DriveConfig config = SortingDriveConfig(kDrive);
  config.faults.push_back(
      {"*", std::nullopt, sim::FaultEffect::kNoAnswer, 0, starts[fault.position], kSilentCommands});
  // The time is taken from the start of the step on: the sorting before it may wait for the
  // machine's sorting analysis lock, which other processes hold for as long as they like.
  size_t watched = 0;
  uint64_t step_start = 0;
  OpenWatched(config, [&](std::optional<MpStep>) {
    if (watched++ == fault.position) step_start = clock_->NowMs();
  });
  EXPECT_EQ(Run(), 0);
  ASSERT_GT(watched, fault.position) << "the run ended before the step";
  const uint64_t run_ms = clock_->NowMs() - step_start;
  EXPECT_EQ(device_->last_error(), fault.code) << std::hex << "0x" << device_->last_error() << "\n"
                                               << LogText();
  std::vector<StepOutcome> ran(expected.begin(),
                               expected.begin() + std::min(fault.position, expected.size()));
  if (fault.position < expected.size()) ran.push_back({expected[fault.position].step, 0});
  EXPECT_EQ(outcomes_, ran);
  // The host waited out the silent command, and gave up after its time-out rather than
  // retrying without end.
  EXPECT_GE(run_ms, kShortestTimeoutMs);
  EXPECT_LE(run_ms, fault.timeouts * kCommandTimeoutMs) << "the host waited " << run_ms << " ms";

  // Once the drive answers again it opens and identifies as before.
  CloseDrives();
  std::string reason;
  ASSERT_TRUE(sim::UpdateDriveState(
      folder_,
      [](sim::DriveState& state, std::string*) {
        state.faults[0].fired = kSilentCommands;
        return true;
      },
      &reason))
      << reason;
  drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
  ASSERT_NE(drive_, nullptr);
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle, nullptr) << "the drive does not open after the time-out";
  ZeInquiryInfo info{};
  EXPECT_TRUE(ZE_Inquiry(handle, &info));
  EXPECT_EQ(std::string(info.model, info.model_length).substr(0, 5), "ZE270");
  ZE_CloseDevice(handle);
}

// Each step that sends the drive a command, with the code its time-out ends the run with. The
// die interleave step sends none. The module switch fails in the inquiry, which leaves no code of
// the library (the operating-system error tells the time-out); the sorting step ends with the
// sorting library's device error.
const FaultCase kFaults[] = {
    {0, 0},                             // SwitchToModuleFirmware
    {1, mp_error::kEccBlock},           // ConfigureEcc
    {2, 0x20001012},                    // SendFlashParameterBlock
    {3, 0x20001011},                    // SendControllerParameters
    {4, ZE_ERROR_RETRY_TABLE_UPLOAD},   // SendScrambleSetting
    {5, 0x20004001},                    // RunSortingStep
    {7, mp_error::kEccBlock},           // ConfigureEcc again
    {8, 0x20001012},                    // SendFlashParameterBlock again
    {9, 0x20001011},                    // SendControllerParameters again
    {10, ZE_ERROR_RETRY_TABLE_UPLOAD},  // SendScrambleSetting again
    {11, ZE_ERROR_READ_RETRY_TABLE},    // SendReadRetryTable
    {12, mp_error::kIdbtNotFound},      // ScanInitialDefect
    {13, 0x201A2000},                   // SendLdbtTable
    {14, ZE_ERROR_NAND_COMMAND},        // EraseAllBlocks
    {15, 0x20001404},                   // RunPreformat: the table build cannot load the IDBT
    {16, ZE_ERROR_NAND_COMMAND, 2},     // WriteSystemBlocks: the erase of the system block
    {17, mp_error::kBoot},              // the boot
};

INSTANTIATE_TEST_SUITE_P(Steps, ProductionFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return CaseName(info.param.position);
                         });

}  // namespace
}  // namespace testing
}  // namespace ze
