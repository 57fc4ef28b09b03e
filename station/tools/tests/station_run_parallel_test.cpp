// Sixteen drives on four hubs produced at once through the runner's code, each on its port's own
// thread: every port passes, the serials of the shared increasing counter are distinct and
// consecutive, and every drive checks clean from outside with its own serial in its PINF page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "sim/checker/drive_volume.h"
#include "sim/station.h"
#include "station_run.h"
#include "station_run_support.h"

namespace station_tools {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDrives = 16;

class StationRunParallelTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_.path()); }
  testing::PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
};

TEST_F(StationRunParallelTest, SixteenDrivesOnFourHubsPassWithConsecutiveSerials) {
  std::string reason;
  const std::string data = folder_.File("data");
  const std::string station = folder_.File("station");
  ASSERT_TRUE(testing::MakeRunData(data, &reason)) << reason;
  ASSERT_TRUE(testing::MakeStation(station, 4, kDrives, &reason)) << reason;
  // The whole run from new drives (sorting and all), serials counted from 500, no copy test.
  station::CProductionSetting settings = testing::BaseSettings(data);
  settings.LowLevelFormat = 1;
  settings.SortingOnly = 0;
  settings.Initial_CopyTest = 0;
  settings.SNType = 0;
  settings.serialNumber = "0000000500";
  {
    platform::ScopedProgramFolder program(data);
    std::string path = data + "/setting_file/setting.dat";
    ASSERT_EQ(settings.Save(path), 1);
  }
  StationRunOptions options;
  options.station = station;
  options.data = data;
  options.work = folder_.File("run");
  std::vector<PortRun> runs;
  ASSERT_TRUE(RunStation(options, nullptr, &runs, &reason)) << reason;
  ASSERT_EQ(runs.size(), kDrives);
  std::vector<std::string> serials;
  for (const PortRun& run : runs) {
    EXPECT_TRUE(run.passed) << "port " << run.port << ": " << run.error_text << run.not_started;
    serials.push_back(run.serial);
  }
  std::sort(serials.begin(), serials.end());
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < kDrives; ++i) {
    const std::string number = std::to_string(500 + i);
    expected.push_back(std::string(10 - number.size(), '0') + number);
  }
  EXPECT_EQ(serials, expected);

  // Each drive from outside: its tables, its volume and the serial its port was given; the
  // format kind of a low-level run.
  sim::Station layout;
  ASSERT_TRUE(sim::LoadStation(station, &layout, &reason)) << reason;
  ASSERT_EQ(layout.drives.size(), kDrives);
  for (const PortRun& run : runs) {
    const std::string folder = run.device_path.substr(run.device_path.find(':') + 1);
    sim::check::VolumeExpectation expect;
    expect.media_type = 0;
    expect.file_system = "fat32";
    expect.serial = run.serial;
    expect.format_kind = 1;
    sim::check::CheckReport flash;
    sim::check::VolumeReport volume;
    ASSERT_TRUE(sim::check::CheckDriveVolume(folder, expect, &flash, &volume, &reason)) << reason;
    EXPECT_TRUE(flash.clean() && volume.clean())
        << "port " << run.port << "\n"
        << sim::check::FormatReport(flash) << sim::check::FormatVolumeReport(volume);
  }
}

}  // namespace
}  // namespace station_tools
