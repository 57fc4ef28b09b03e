// Whole production runs of simulated stations through the command-line runner's code, each
// produced drive judged only from outside: its flash tables, the disk it presents (partition
// table, file system by its own tool, label, preload tree), its protected and CD-ROM areas and
// the PINF page's serial and format kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "setting_run.h"
#include "sim/checker/drive_volume.h"
#include "sim/station.h"
#include "station/settings/production_setting.h"
#include "station_run.h"
#include "station_run_support.h"

namespace station_tools {
namespace {

namespace fs = std::filesystem;
using testing::PerThreadFakeClock;

constexpr uint32_t kFormatFat16 = 1;
constexpr uint32_t kFormatFat32 = 2;
constexpr uint32_t kFormatNtfs = 3;
constexpr uint32_t kFormatExfat = 4;

// What a case sets beyond the sorted drive's high-level run, and what the drive must then show.
struct RunCase {
  const char* name;
  int32_t media;
  int32_t format;
  int32_t second;           // bEnableSecondPatition
  int32_t protect2;         // bWriteProtect2
  bool copy_test;           // pattern 2 over the whole volume
  bool preload;             // FilePath (MediaType 0, 1) or FilePath2 (2, 3)
  const char* file_system;  // what the check expects
};

class StationRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = std::make_unique<platform::testing::TempFolder>();
    fs::create_directories(base_->path());
    std::string reason;
    ASSERT_TRUE(testing::MakeRunData(base_->File("data"), &reason)) << reason;
    ASSERT_TRUE(testing::MakeStation(base_->File("station"), 1, 1, &reason)) << reason;
    testing::MakePreloadTree(base_->File("preload"));
    // The drive is sorted once for the suite; every case runs the high-level format on a copy.
    station::CProductionSetting sorting = testing::BaseSettings(base_->File("data"));
    sorting.LowLevelFormat = 1;
    sorting.SortingOnly = 1;
    PerThreadFakeClock clock;
    platform::ScopedClock scope(clock);
    std::vector<PortRun> runs;
    ASSERT_TRUE(Run(base_->File("station"), sorting, base_->File("sorting"), &runs, &reason))
        << reason;
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].passed) << runs[0].error_text << runs[0].not_started;
  }
  static void TearDownTestSuite() { base_.reset(); }

  // The settings written into a setting file of the run folder, then the station's run.
  static bool Run(const std::string& station, station::CProductionSetting settings,
                  const std::string& work, std::vector<PortRun>* runs, std::string* reason,
                  const StepPrinter& printer = nullptr, const std::atomic<bool>* stop = nullptr) {
    StationRunOptions options;
    options.station = station;
    options.data = base_->File("data");
    options.stop = stop;
    return testing::RunWithSettings(options, std::move(settings), work, runs, reason, printer);
  }

  void SetUp() override { fs::create_directories(folder_.path()); }

  // A copy of the sorted station.
  std::string SortedStation() {
    const std::string folder = folder_.File("station");
    fs::copy(base_->File("station"), folder, fs::copy_options::recursive);
    return folder;
  }

  PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
  static inline std::unique_ptr<platform::testing::TempFolder> base_;
};

// The findings of both levels, one a line.
std::string Findings(const sim::check::CheckReport& flash, const sim::check::VolumeReport& volume) {
  return sim::check::FormatReport(flash) + sim::check::FormatVolumeReport(volume);
}

class StationRunCaseTest : public StationRunTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(StationRunCaseTest, TheProducedDriveChecksCleanFromOutside) {
  const RunCase& c = GetParam();
  const std::string station = SortedStation();
  station::CProductionSetting s = testing::BaseSettings(base_->File("data"));
  s.LowLevelFormat = 0;
  s.serialNumber = "0000000042";
  s.Initial_CopyTest = c.copy_test ? 1 : 0;
  s.PatternType = 2;
  s.Percentage = 1000;
  station::CPartitionSetting& p = s.PartitionSetting;
  p.MediaType = c.media;
  p.FormatType = c.format;
  p.bEnableSecondPatition = c.second;
  p.bWriteProtect2 = c.protect2;
  p.SecurityRatio = 50;
  const std::string preload = base_->File("preload");
  if (c.preload && c.media <= 1) {
    p.bCopyFile = 1;
    p.FilePath = preload;
  } else if (c.preload) {
    p.bCopyFile2 = 1;
    p.FilePath2 = preload;
  }
  const std::string cd_image = folder_.File("cd.iso");
  if (c.media == 3) {
    testing::WriteCdImage(cd_image);
    p.ImagePath = cd_image;
  }
  s.LabelName = "RUN" + std::to_string(c.media);
  p.LabelName = s.LabelName;
  std::vector<PortRun> runs;
  std::string reason;
  ASSERT_TRUE(Run(station, s, folder_.File("work"), &runs, &reason)) << reason;
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].passed) << runs[0].error_text << runs[0].not_started;
  EXPECT_EQ(runs[0].serial, "0000000042");

  sim::check::VolumeExpectation expect;
  expect.media_type = static_cast<uint32_t>(c.media);
  expect.file_system = c.file_system;
  expect.label = s.LabelName;
  if (c.preload) expect.preload = preload;
  expect.serial = "0000000042";
  expect.format_kind = 0;  // a high-level format
  if (c.media == 3) expect.cd_image = cd_image;
  sim::check::CheckReport flash;
  sim::check::VolumeReport volume;
  ASSERT_TRUE(
      sim::check::CheckDriveVolume(station + "/drives/drive01", expect, &flash, &volume, &reason))
      << reason;
  EXPECT_TRUE(flash.clean() && volume.clean()) << Findings(flash, volume);
  // The station's run information in the PINF page, after the exchange buffer's first quarter.
  constexpr size_t kRunInfoInPinf = 1280;
  const std::string run_info = "mprun station port 1";
  ASSERT_GT(flash.pinf_page.size(), kRunInfoInPinf + run_info.size());
  EXPECT_EQ(std::string(flash.pinf_page.begin() + kRunInfoInPinf,
                        flash.pinf_page.begin() + kRunInfoInPinf + run_info.size() + 1),
            run_info + '\0');
  ASSERT_FALSE(volume.volumes.empty());
  // Without the partition manager's areas the disk is what the run's tables map, and the port
  // saw it so; with them the data space is what the partition step left, and the partition
  // table's entries end inside it (else a finding above).
  if (c.media <= 1 && c.protect2 == 0) {
    EXPECT_EQ(volume.sectors, flash.table_capacity);
    EXPECT_EQ(runs[0].capacity, volume.sectors);
  } else {
    EXPECT_LT(volume.sectors, flash.table_capacity);
  }
  if (c.preload) {
    EXPECT_EQ(volume.volumes[0].files, testing::kPreloadFiles) << Findings(flash, volume);
  }
  if (c.media == 1 && c.second == 0) {
    // One partition at 128 that reaches the end of the disk's whole cylinders.
    EXPECT_EQ(volume.volumes.size(), 1u);
    EXPECT_EQ(volume.volumes[0].first, 128u);
    EXPECT_TRUE(volume.volumes[0].bootable);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StationRunCaseTest,
    ::testing::Values(
        RunCase{"Media0Fat32CopyTestPreload", 0, kFormatFat32, 0, 0, true, true, "fat32"},
        RunCase{"Media1Fat16", 1, kFormatFat16, 0, 0, false, true, "fat16"},
        RunCase{"Media1Fat32", 1, kFormatFat32, 0, 0, false, true, "fat32"},
        RunCase{"Media1Ntfs", 1, kFormatNtfs, 0, 0, false, true, "ntfs"},
        RunCase{"Media1Exfat", 1, kFormatExfat, 0, 0, false, true, "exfat"},
        RunCase{"Media1SecondProtected", 1, kFormatFat16, 1, 1, false, false, "fat16"},
        RunCase{"Media2Encrypted", 2, kFormatFat16, 1, 0, false, true, "fat16"},
        RunCase{"Media3CdRom", 3, kFormatFat16, 1, 0, false, true, "fat16"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A fixed capacity below what the tables of the run's plane mode offer (two planes with the
// performance optimum: 58 units of 1,024 sectors; one plane: 91 units): the booted drive presents
// exactly it, and the volume fills it (a whole low-level run on a new drive).
struct FixedCapacityCase {
  const char* name;
  int32_t optimum;  // SortingOptimum
  uint32_t sectors;
  const char* file_system;  // below FAT32's smallest volume the format takes FAT16
};

void PrintTo(const FixedCapacityCase& c, std::ostream* out) {
  *out << c.name;
}

class FixedCapacityTest : public StationRunTest,
                          public ::testing::WithParamInterface<FixedCapacityCase> {};

TEST_P(FixedCapacityTest, AFixedCapacityIsWhatTheBootedDrivePresents) {
  const FixedCapacityCase& c = GetParam();
  const std::string station = folder_.File("station");
  std::string reason;
  ASSERT_TRUE(testing::MakeStation(station, 1, 1, &reason)) << reason;
  station::CProductionSetting s = testing::BaseSettings(base_->File("data"));
  s.LowLevelFormat = 1;
  s.SortingOptimum = c.optimum;
  s.CapacitySetting = 2;
  s.CapacityFixSize = c.sectors;
  s.Initial_CopyTest = 0;
  std::vector<PortRun> runs;
  ASSERT_TRUE(Run(station, s, folder_.File("work"), &runs, &reason)) << reason;
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].passed) << runs[0].error_text << runs[0].not_started;
  EXPECT_EQ(runs[0].capacity, c.sectors);
  sim::check::VolumeExpectation expect;
  expect.media_type = 0;
  expect.file_system = c.file_system;
  expect.capacity = c.sectors;
  expect.format_kind = 1;
  sim::check::CheckReport flash;
  sim::check::VolumeReport volume;
  ASSERT_TRUE(
      sim::check::CheckDriveVolume(station + "/drives/drive01", expect, &flash, &volume, &reason))
      << reason;
  EXPECT_TRUE(flash.clean() && volume.clean()) << Findings(flash, volume);
  EXPECT_GE(flash.table_capacity, c.sectors);
  ASSERT_EQ(volume.volumes.size(), 1u);
  EXPECT_EQ(volume.volumes[0].sectors, c.sectors);
}

INSTANTIATE_TEST_SUITE_P(
    Capacities, FixedCapacityTest,
    ::testing::Values(FixedCapacityCase{"TwoPlanesOneUnitBelow", 1, 57 * 1024, "fat16"},
                      FixedCapacityCase{"TwoPlanesTwoUnitsBelow", 1, 56 * 1024, "fat16"},
                      FixedCapacityCase{"TwoPlanesHalf", 1, 29 * 1024, "fat16"},
                      FixedCapacityCase{"OnePlaneOneUnitBelow", 0, 90 * 1024, "fat32"},
                      // Not a whole unit: the tables round up to the next.
                      FixedCapacityCase{"OnePlaneHalf", 0, 91 * 512, "fat16"}),
    [](const ::testing::TestParamInfo<FixedCapacityCase>& info) {
      return std::string(info.param.name);
    });

// The caller's stop reaches the running port: stopped while it formats, it ends failed with the
// format step's error, named as the operator's stop, and the run returns.
TEST_F(StationRunTest, AStopEndsTheRunningPortFailed) {
  const std::string station = SortedStation();
  station::CProductionSetting s = testing::BaseSettings(base_->File("data"));
  s.LowLevelFormat = 0;
  s.Initial_CopyTest = 0;
  std::atomic<bool> stop{false};
  std::vector<std::string> heard;
  const StepPrinter printer = [&](uint32_t, uint64_t, const std::string& step) {
    heard.push_back(step);
    if (step == "Format") stop.store(true);
  };
  std::vector<PortRun> runs;
  std::string reason;
  ASSERT_TRUE(Run(station, s, folder_.File("work"), &runs, &reason, printer, &stop)) << reason;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].passed);
  EXPECT_EQ(runs[0].thread_result, 0u);
  EXPECT_EQ(runs[0].error, 0x10004000u) << ::testing::PrintToString(heard);
  EXPECT_EQ(runs[0].display_number, 2000u);
  EXPECT_EQ(runs[0].error_text, "\"Format fail!\" (2000, code 0x10004000)");
  // The stop is the cause, once: the format's failure the run reports twice is one step.
  EXPECT_EQ(runs[0].cause, "stopped by the operator");
  EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                          [](const std::string& step) { return step.rfind("FAIL", 0) == 0; }),
            1)
      << ::testing::PrintToString(heard);
  EXPECT_EQ(runs[0].steps, heard);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "PASS"), 0);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "Preload"), 0);
}

}  // namespace
}  // namespace station_tools
