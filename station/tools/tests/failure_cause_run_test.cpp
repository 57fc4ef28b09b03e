// A station's run where one port's drive fails for a cause the host sees: the port ends with its
// run's own error, names the cause beside it once, and nothing else is lost: the port beside it
// passes, and the setting file keeps every key and the serials given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "setting_run.h"
#include "sim/checker/drive_volume.h"
#include "sim/drive_faults.h"
#include "station/settings/production_setting.h"
#include "station/settings/station_file_check.h"
#include "station_run.h"
#include "station_run_support.h"

namespace station_tools {
namespace {

namespace fs = std::filesystem;
using testing::PerThreadFakeClock;

// One row: what happens to port 1's drive as its run shows a step, and the cause its verdict
// names.
struct CauseCase {
  const char* name;
  const char* step;       // the step text at which it happens
  const char* fault;      // a fault rule of the drive; null: none
  const char* host_disk;  // the host disk under the drive's files from then on; null: as it is
  bool stop;              // the operator stops the run
  const char* cause;      // the verdict's cause, from its start
};

const CauseCase kCases[] = {
    {"StoppedByTheOperator", "Format", nullptr, nullptr, true, "stopped by the operator"},
    {"LeftItsPortEarly", "Boot Firmware", "*=removed", nullptr, false, "the drive left its port"},
    {"LeftItsPortInTheCopyTest", "Copy Test", "*=removed", nullptr, false,
     "the drive left its port"},
    {"StoppedAnswering", "Boot Firmware", "*=noanswer", nullptr, false,
     "the drive stopped answering (time-out)"},
    {"StoppedAnsweringInThePreformat", "Pre-Format", "*=noanswer", nullptr, false,
     "the drive stopped answering (time-out)"},
    {"HostDiskFull", "Boot Firmware", nullptr, "full", false,
     "the simulated drive's files cannot be written: No space left on device ("},
    {"HostDiskFullInThePreformat", "Pre-Format", nullptr, "full", false,
     "the simulated drive's files cannot be written: No space left on device ("},
    {"HostDiskReadOnly", "Copy Test", nullptr, "read-only", false,
     "the simulated drive's files cannot be written: Read-only file system ("},
};

class FailureCauseRunTest : public ::testing::TestWithParam<CauseCase> {
 protected:
  // One station of two drives sorted once for the suite; each case runs a copy of it.
  static void SetUpTestSuite() {
    base_ = std::make_unique<platform::testing::TempFolder>();
    fs::create_directories(base_->path());
    std::string reason;
    ASSERT_TRUE(testing::MakeRunData(base_->File("data"), &reason)) << reason;
    ASSERT_TRUE(testing::MakeStation(base_->File("station"), 1, 2, &reason)) << reason;
    station::CProductionSetting sorting = testing::BaseSettings(base_->File("data"));
    sorting.LowLevelFormat = 1;
    sorting.SortingOnly = 1;
    PerThreadFakeClock clock;
    platform::ScopedClock scope(clock);
    std::vector<PortRun> runs;
    ASSERT_TRUE(Run(base_->File("station"), sorting, base_->File("sorting"), &runs, &reason))
        << reason;
    ASSERT_EQ(runs.size(), 2u);
    for (const PortRun& run : runs) ASSERT_TRUE(run.passed) << run.error_text << run.not_started;
  }
  static void TearDownTestSuite() { base_.reset(); }

  static bool Run(const std::string& station, station::CProductionSetting settings,
                  const std::string& work, std::vector<PortRun>* runs, std::string* reason,
                  const StepPrinter& printer = nullptr, const std::atomic<bool>* stop = nullptr) {
    StationRunOptions options;
    options.station = station;
    options.data = base_->File("data");
    options.stop = stop;
    return testing::RunWithSettings(options, std::move(settings), work, runs, reason, printer);
  }

  void SetUp() override {
    fs::create_directories(folder_.path());
    fs::copy(base_->File("station"), folder_.File("station"), fs::copy_options::recursive);
  }

  PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
  static inline std::unique_ptr<platform::testing::TempFolder> base_;
};

TEST_P(FailureCauseRunTest, TheVerdictNamesTheCauseOnceAndNothingElseIsLost) {
  const CauseCase& c = GetParam();
  const std::string station = folder_.File("station");
  const std::string drive = station + "/drives/drive01";
  station::CProductionSetting s = testing::BaseSettings(base_->File("data"));
  s.LowLevelFormat = 0;
  s.Initial_CopyTest = 1;
  s.Percentage = 10;
  s.serialNumber = "0000000042";
  std::atomic<bool> stop{false};
  bool happened = false;
  std::vector<std::string> port1_steps;
  // Called on port 1's own worker thread: what happens there happens inside its step.
  const StepPrinter printer = [&](uint32_t port, uint64_t, const std::string& step) {
    if (port != 1) return;
    port1_steps.push_back(step);
    if (happened || step != c.step) return;
    happened = true;
    std::string reason;
    if (c.stop) stop.store(true);
    if (c.fault != nullptr) {
      sim::FaultRule rule;
      ASSERT_TRUE(sim::ParseFaultRule(c.fault, &rule, &reason)) << reason;
      ASSERT_TRUE(sim::AddFaultRule(drive, rule, &reason)) << reason;
    }
    if (c.host_disk != nullptr) {
      sim::HostDisk disk;
      ASSERT_TRUE(sim::ParseHostDisk(c.host_disk, &disk, &reason)) << reason;
      ASSERT_TRUE(sim::SetHostDisk(drive, disk, &reason)) << reason;
    }
  };
  std::vector<PortRun> runs;
  std::string reason;
  ASSERT_TRUE(Run(station, s, folder_.File("work"), &runs, &reason, printer, &stop)) << reason;
  ASSERT_TRUE(happened) << ::testing::PrintToString(port1_steps);
  ASSERT_EQ(runs.size(), 2u);

  const PortRun& faulted = runs[0];
  EXPECT_FALSE(faulted.passed);
  EXPECT_NE(faulted.error, 0u);
  EXPECT_TRUE(faulted.cause.starts_with(c.cause)) << faulted.cause;
  // One failure a port, however often the run reports it.
  EXPECT_EQ(std::count_if(faulted.steps.begin(), faulted.steps.end(),
                          [](const std::string& step) { return step.starts_with("FAIL"); }),
            1)
      << ::testing::PrintToString(faulted.steps);
  EXPECT_EQ(faulted.steps, port1_steps);

  // The operator's stop reaches every port; any other cause is port 1's alone.
  const PortRun& beside = runs[1];
  if (c.stop) {
    if (!beside.passed) {
      EXPECT_EQ(beside.cause, "stopped by the operator");
    }
  } else {
    EXPECT_TRUE(beside.passed) << beside.error_text << " [" << beside.cause << "]";
    EXPECT_TRUE(beside.cause.empty()) << beside.cause;
  }
  // The setting file holds every key, and its counter is past every serial given.
  const std::string setting = folder_.File("work/setting.dat");
  EXPECT_TRUE(station::CheckSettingFile(setting).empty());
  station::CProductionSetting saved;
  std::string path = setting;
  ASSERT_EQ(saved.Load(path), 1);
  for (const PortRun& run : runs) {
    if (!run.serial.empty()) {
      EXPECT_LT(std::stoull(run.serial), std::stoull(saved.serialNumber)) << run.port;
    }
  }
}

// The disk under every drive's files fills as each port builds its tables: every port fails
// naming it; once there is room again the same drives produce and check clean at the flash and
// the volume level, with the tables and capacity of drives that never met the fault.
TEST_F(FailureCauseRunTest, EveryPortOfAFullDiskNamesItAndProducesOnceThereIsRoom) {
  station::CProductionSetting s = testing::BaseSettings(base_->File("data"));
  s.LowLevelFormat = 0;
  s.Initial_CopyTest = 0;
  s.serialNumber = "0000000100";
  const auto check = [&](const std::string& station, const PortRun& run) {
    sim::check::VolumeExpectation expect;
    expect.media_type = 0;
    expect.label = s.LabelName;
    expect.serial = run.serial;
    sim::check::CheckReport flash;
    sim::check::VolumeReport volume;
    std::string reason;
    const std::string drive = station + "/drives/drive0" + std::to_string(run.port);
    EXPECT_TRUE(sim::check::CheckDriveVolume(drive, expect, &flash, &volume, &reason)) << reason;
    EXPECT_TRUE(flash.clean() && volume.clean())
        << sim::check::FormatReport(flash) << sim::check::FormatVolumeReport(volume);
    return flash;
  };

  // Drives that never meet the fault.
  fs::copy(base_->File("station"), folder_.File("reference"), fs::copy_options::recursive);
  std::vector<PortRun> reference;
  std::string reason;
  ASSERT_TRUE(Run(folder_.File("reference"), s, folder_.File("work0"), &reference, &reason))
      << reason;
  ASSERT_EQ(reference.size(), 2u);

  const std::string station = folder_.File("station");
  const StepPrinter fill = [&](uint32_t port, uint64_t, const std::string& step) {
    if (step != "Pre-Format") return;
    sim::HostDisk disk;
    std::string why;
    ASSERT_TRUE(sim::ParseHostDisk("full", &disk, &why)) << why;
    ASSERT_TRUE(sim::SetHostDisk(station + "/drives/drive0" + std::to_string(port), disk, &why))
        << why;
  };
  std::vector<PortRun> full;
  ASSERT_TRUE(Run(station, s, folder_.File("work1"), &full, &reason, fill)) << reason;
  ASSERT_EQ(full.size(), 2u);
  for (const PortRun& run : full) {
    EXPECT_FALSE(run.passed) << run.port;
    EXPECT_TRUE(run.cause.starts_with(
        "the simulated drive's files cannot be written: No space left on device ("))
        << run.port << ": " << run.cause;
  }

  for (const char* drive : {"drive01", "drive02"}) {
    sim::HostDisk room;
    ASSERT_TRUE(sim::ParseHostDisk("none", &room, &reason)) << reason;
    ASSERT_TRUE(sim::SetHostDisk(station + "/drives/" + drive, room, &reason)) << reason;
  }
  std::vector<PortRun> mended;
  ASSERT_TRUE(Run(station, s, folder_.File("work2"), &mended, &reason)) << reason;
  ASSERT_EQ(mended.size(), 2u);
  for (size_t i = 0; i < mended.size(); ++i) {
    SCOPED_TRACE("port " + std::to_string(mended[i].port));
    ASSERT_TRUE(mended[i].passed) << mended[i].error_text << " [" << mended[i].cause << "]";
    const sim::check::CheckReport expected = check(folder_.File("reference"), reference[i]);
    const sim::check::CheckReport report = check(station, mended[i]);
    EXPECT_EQ(report.mapped_blocks, expected.mapped_blocks);
    EXPECT_EQ(report.table_capacity, expected.table_capacity);
    EXPECT_EQ(mended[i].capacity, reference[i].capacity);
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, FailureCauseRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CauseCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace station_tools
