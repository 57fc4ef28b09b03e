// The production worker on simulated drives: the order of its steps for the run settings, and
// the early pass of a sorting-only run, judged from the window's messages, the drive's trace and
// its LED.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/profile.h"
#include "sim/test_firmware.h"
#include "station/port/group_page_match.h"
#include "station/texts/mp_error_code.h"
#include "volume_test_support.h"
#include "worker_test_support.h"
#include "ze_api.h"

namespace station::port {
namespace {

using testing::kFailLed;
using testing::kPassLed;
using testing::RecordingWindow;
using testing::WorkerInputs;
using testing::WorkerRun;

class WorkerTest : public testing::WorkerSuite {};

TEST_F(WorkerTest, ASortingOnlyRunPassesWithThePassLedAndNoHostSteps) {
  EXPECT_EQ(early_.result, 1u);
  EXPECT_EQ(early_.state, PortState::kPassed);
  EXPECT_EQ(early_.last_error, 0u);
  ASSERT_TRUE(early_led_.has_value());
  EXPECT_EQ(*early_led_, kPassLed);
  EXPECT_EQ(early_window_->Count(texts::MP_STATUS_PASS), 0u) << "the state alone tells the pass";
  // No READ CAPACITY, TEST UNIT READY or START STOP UNIT: the booted drive was never asked.
  ASSERT_NE(early_trace_.find("done status"), std::string::npos) << "no trace was kept";
  std::istringstream lines(early_trace_);
  std::string line;
  while (std::getline(lines, line)) {
    // Standard commands carry no vendor tag; the block starts after the direction and length.
    std::istringstream fields(line);
    std::string sequence, direction, length, op;
    fields >> sequence >> direction >> length >> op;
    EXPECT_TRUE(op != "25" && op != "00" && op != "1B") << line;
  }
}

// The early pass after the device library's run: a sorting-only low-level run, or a high-level
// run of format level 2; no other pair of the three settings ends there.
TEST_F(WorkerTest, TheEarlyPassFollowsLowLevelFormatSortingOnlyAndFormatLevel) {
  const struct {
    int32_t low_level, sorting_only, format_level;
    bool early;
  } cases[] = {
      {0, 0, 2, true},  {0, 1, 2, true},  {0, 0, 1, false},
      {0, 1, 0, false}, {0, 0, 3, false}, {1, 0, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "LowLevelFormat " << c.low_level << ", SortingOnly "
                                      << c.sorting_only << ", FormatLevel " << c.format_level);
    ClearLetters();
    const std::string folder = SortedDrive();
    WorkerInputs in = testing::MakeWorkerInputs();
    in.settings.LowLevelFormat = c.low_level;
    in.settings.SortingOnly = c.sorting_only;
    in.settings.FormatLevel = c.format_level;
    RecordingWindow window;
    const WorkerRun run = Run(folder, in, &window);
    EXPECT_EQ(run.result, 1u);
    EXPECT_EQ(run.state, PortState::kPassed);
    EXPECT_EQ(run.last_error, 0u);
    EXPECT_EQ(testing::DriveLed(folder), testing::Led(kPassLed));
    // Only a run that goes on to the host steps tells its pass; the early one never asks the
    // booted drive its capacity.
    EXPECT_EQ(window.Count(texts::MP_STATUS_PASS), c.early ? 0u : 1u);
    EXPECT_EQ(run.port.capacity == 0, c.early) << run.port.capacity;
  }
}

// The codes the window heard, in order, without the copy test's and partition step's progress.
std::vector<uint32_t> StepCodes(const RecordingWindow& window) {
  std::vector<uint32_t> codes;
  for (const testing::Heard& h : window.heard) {
    if (h.code == texts::MP_STATUS_COPY_WRITE || h.code == texts::MP_STATUS_COPY_READ) continue;
    if (h.code >= texts::MP_STATUS_PROGRESS_RANGE && h.code <= texts::MP_STATUS_PROGRESS_FULL) {
      continue;
    }
    if (h.code < texts::MP_STATUS_PASS || h.code > texts::MP_STATUS_OVERLAP_TEST) continue;
    codes.push_back(h.code);
  }
  return codes;
}

// One whole run with every host step: copy test, format, check and preload on a drive without
// partitions. Judged from outside: the volume by the real check, its files by mtools.
TEST_F(WorkerTest, AWholeRunPassesAndLeavesACleanPreloadedVolume) {
  const std::string folder = SortedDrive();
  const std::string source = NewFolder();
  std::filesystem::create_directories(source + "/docs");
  std::ofstream(source + "/docs/readme.txt") << "worker preload\n";
  WorkerInputs in = testing::MakeWorkerInputs();
  in.settings.Initial_CopyTest = 1;
  in.settings.PatternType = 2;
  in.settings.Percentage = 1000;
  in.settings.Initial_Format = 1;
  in.settings.Check_FAT32 = 1;
  in.settings.PartitionSetting.bCopyFile = 1;
  in.settings.PartitionSetting.FilePath = source;
  RecordingWindow window;
  const WorkerRun run = Run(folder, in, &window);
  ASSERT_EQ(run.result, 1u) << std::hex << run.last_error;
  EXPECT_EQ(run.state, PortState::kPassed);
  EXPECT_EQ(run.last_error, 0u);
  EXPECT_EQ(StepCodes(window),
            (std::vector<uint32_t>{texts::MP_STATUS_COPY_TEST, texts::MP_STATUS_FORMAT,
                                   texts::MP_STATUS_PRELOAD, texts::MP_STATUS_PASS}));
  EXPECT_GT(window.Count(texts::MP_STATUS_COPY_WRITE), 0u);
  EXPECT_EQ(window.heard.back().state, PortState::kRunning) << "PASS comes before the state";
  EXPECT_EQ(run.port.drive_letter, 'D');
  EXPECT_EQ(run.port.capacity, 56u * 1024);
  // The pass LED is not lit on this path: the drive keeps what the sorting run left.
  EXPECT_EQ(testing::DriveLed(folder), testing::Led(kPassLed));

  const std::string volume = NewFolder() + ".img";
  sim::testing::CopyDiskRegion(folder, 0, run.port.capacity, volume);
  const platform::ProgramResult check = testing::Tool({"fsck.fat", "-n", volume});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  const platform::ProgramResult listed =
      testing::Tool({"mtype", "-i", volume, "::/docs/readme.txt"});
  EXPECT_EQ(listed.output, "worker preload\n");
  std::filesystem::remove(volume);
}

struct SequenceCase {
  const char* name;
  int32_t media_type;
  int32_t second_partition;
  int32_t initial_format;
  std::vector<uint32_t> codes;
};

// Which host steps the media mode and the format switch call for.
TEST_F(WorkerTest, TheSettingsChooseTheHostSteps) {
  const SequenceCase cases[] = {
      {"partition only", 2, 0, 1, {texts::MP_STATUS_SET_PARTITION, texts::MP_STATUS_PASS}},
      {"preload without format", 0, 0, 0, {texts::MP_STATUS_PRELOAD, texts::MP_STATUS_PASS}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = SortedDrive();
    WorkerInputs in = testing::MakeWorkerInputs();
    in.settings.PartitionSetting.MediaType = c.media_type;
    in.settings.PartitionSetting.bEnableSecondPatition = c.second_partition;
    in.settings.Initial_Format = c.initial_format;
    RecordingWindow window;
    const WorkerRun run = Run(folder, in, &window);
    EXPECT_EQ(run.result, 1u) << std::hex << run.last_error;
    EXPECT_EQ(StepCodes(window), c.codes);
  }
}

// The group page test finds the flash's true group page type; the device library's run takes it
// in byte 34 of its parameters, and the port shows it as its PLM value.
TEST_F(WorkerTest, TheGroupPageTestsTypeBecomesThePlmValue) {
  std::string reason;
  ASSERT_TRUE(sim::WriteTestFirmwareFiles(place_.program + "/bin/bin2/FIRSTEXECUTE", &reason))
      << reason;
  const std::string folder = SortedDrive();
  // The drive's blocks of 64 pages have one true type; the flash record lists another.
  const std::vector<uint32_t> candidates = GroupPageCandidates(testing::kWorkerPages);
  ASSERT_EQ(candidates.size(), 1u);
  const uint32_t true_type = candidates.front();
  ASSERT_TRUE(platform::WritePrivateProfileString("nand", "group_page_type",
                                                  std::to_string(true_type).c_str(),
                                                  (folder + "/drive.ini").c_str()));
  WorkerInputs in = testing::MakeWorkerInputs();
  in.flash.groupPageType = 9;
  in.group_page_test = 3;  // forced for any flash
  // The test firmware's programs overwrite the sorting's tables: the run sorts again.
  in.settings.LowLevelFormat = 1;
  RecordingWindow window;
  const WorkerRun run = Run(folder, in, &window);
  std::filesystem::remove_all(place_.program + "/bin");
  EXPECT_EQ(run.result, 1u) << std::hex << run.last_error;
  EXPECT_EQ(window.Count(texts::MP_STATUS_PLM_TEST), 1u);
  EXPECT_EQ(run.plm_value, true_type);
}

// A stop that the device library notices as its run ends (the port refuses its last messages)
// fails the run with the library's stop code, also where the library gave none.
TEST_F(WorkerTest, AStopAtTheLibrarysLastMessageFailsWithItsStopCode) {
  const std::string folder = SortedDrive();
  WorkerInputs in = testing::MakeWorkerInputs();
  RecordingWindow window;
  window.stop_at = ZE_MSG_MP_DONE;
  const WorkerRun run = Run(folder, in, &window);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.last_error, 0x20004016u);
  EXPECT_EQ(testing::DriveLed(folder), testing::Led(kFailLed));
}

// Readiness never fails the run: a drive that never gets ready is asked three times, a second
// apart after the boot's two, and the run goes on to the drive letter (500 ms after its start).
TEST_F(WorkerTest, ADriveThatNeverGetsReadyStillReachesItsLetter) {
  uint64_t times[2] = {};
  for (bool never_ready : {false, true}) {
    SCOPED_TRACE(never_ready ? "never ready" : "ready");
    const std::string folder = SortedDrive();
    if (never_ready) testing::ArmFault(folder, "op:0x00=sense:02/04/01");
    WorkerInputs in = testing::MakeWorkerInputs();
    in.settings.Initial_CopyTest = 1;
    in.settings.Percentage = 10;
    RecordingWindow window;
    const WorkerRun run = Run(folder, in, &window);
    ASSERT_EQ(run.result, 1u) << std::hex << run.last_error;
    const testing::Heard* boot = window.Find(ZE_MSG_BOOT);
    const testing::Heard* copy = window.Find(texts::MP_STATUS_COPY_TEST);
    ASSERT_NE(boot, nullptr);
    ASSERT_NE(copy, nullptr);
    times[never_ready ? 1 : 0] = copy->time_ms - boot->time_ms;
    if (never_ready) {
      sim::DriveState state;
      std::string reason;
      ASSERT_TRUE(sim::LoadDriveState(folder, &state, &reason)) << reason;
      ASSERT_EQ(state.faults.size(), 1u);
      EXPECT_EQ(state.faults[0].fired, 3u) << "TEST UNIT READY three times";
    }
  }
  EXPECT_EQ(times[1] - times[0], 3000u);
  EXPECT_GE(times[1], 5500u);
}

// The last port starts 750 ms after the first; a stop cuts that wait short, and the device
// library's run, which polls the stop, ends the run.
TEST_F(WorkerTest, AStopCutsTheStartStaggerShort) {
  const std::string folder = SortedDrive();
  WorkerInputs in = testing::MakeWorkerInputs();
  in.stopped_before_start = true;
  RecordingWindow window;
  const uint64_t before = clock_->total_slept();
  const WorkerRun run = Run(folder, in, &window, 15);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.state, PortState::kFailed);
  EXPECT_NE(run.last_error, 0u);
  EXPECT_LT(clock_->total_slept() - before, 15u * 50);
}

// A clock whose time moves only by sleeps, and that stops the device at a given time.
class StoppingClock final : public platform::Clock {
 public:
  StoppingClock(CMPDevice& device, uint64_t stop_at) : device_(device), stop_at_(stop_at) {}
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override {
    sleeps.push_back(ms);
    now_ += ms;
    if (now_ >= stop_at_) device_.RequestStop();
  }
  std::vector<uint32_t> sleeps;

 private:
  CMPDevice& device_;
  uint64_t stop_at_;
  uint64_t now_ = 0;
};

TEST(WorkerWaitTest, WaitsInSlicesThatAStopEnds) {
  {
    CMPDevice device;
    StoppingClock clock(device, UINT64_MAX);
    platform::ScopedClock scope(clock);
    EXPECT_TRUE(device.WaitUnlessStopped(120));
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{50, 50, 20}));
  }
  {
    CMPDevice device;
    StoppingClock clock(device, 100);
    platform::ScopedClock scope(clock);
    EXPECT_FALSE(device.WaitUnlessStopped(750));
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{50, 50}));
    EXPECT_FALSE(device.WaitUnlessStopped(750));
    EXPECT_EQ(clock.sleeps.size(), 2u) << "a stopped port does not wait";
  }
}

}  // namespace
}  // namespace station::port
