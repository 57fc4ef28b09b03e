// One station, one run at a time, one serial counter, through the runner's code: a second run on
// a held station is refused and changes nothing; a drive another run produces is left alone; the
// serial counter lives in the station's own setting file, read afresh by every run, as are the
// part database and the start-up configuration. Serials are read from each drive's PINF page,
// never from the runner's records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "platform/run_lock.h"
#include "platform/testing/temp_folder.h"
#include "sim/checker/drive_volume.h"
#include "sim/station.h"
#include "station/settings/production_setting.h"
#include "station_run.h"
#include "station_run_support.h"

namespace station_tools {
namespace {

namespace fs = std::filesystem;
using testing::PerThreadFakeClock;

// Every file under a folder with its bytes: what a run that changes nothing leaves as it was.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().string()] = bytes.str();
  }
  return files;
}

std::string Pid() {
  return std::to_string(getpid());
}

class StationLockRunTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_.path()); }

  // A station that holds its own data (the station data with the small part) and `drives`
  // drives on one hub; its setting file runs the whole production without a copy test, serials
  // counted from `counter`.
  std::string MakeStation(uint32_t drives, const std::string& counter = "0000000001") {
    std::string reason;
    const std::string data = folder_.File("data");
    if (!fs::exists(data)) {
      EXPECT_TRUE(testing::MakeRunData(data, &reason)) << reason;
    }
    sim::StationLayout layout;
    layout.hubs = 1;
    layout.ports = 4;
    layout.drives = drives;
    layout.model = "ZE270";
    layout.drive_configs = {testing::RunDrive()};
    layout.data_folder = data;
    const std::string station = folder_.File("station");
    EXPECT_TRUE(sim::CreateStationLayout(station, layout, &reason)) << reason;
    station::CProductionSetting s = testing::BaseSettings(station);
    s.LowLevelFormat = 1;
    s.SortingOnly = 0;
    s.Initial_CopyTest = 0;
    s.SNType = 0;
    s.serialNumber = counter;
    platform::ScopedProgramFolder program(station);
    std::string path = SettingFile(station);
    EXPECT_EQ(s.Save(path), 1);
    return station;
  }

  static std::string SettingFile(const std::string& station) {
    return station + "/setting_file/setting.dat";
  }

  static std::string Counter(const std::string& station) {
    station::CProductionSetting s;
    std::string path = SettingFile(station);
    s.Load(path, 0);
    return s.serialNumber;
  }

  static std::string DriveFolder(const std::string& station, uint32_t port) {
    return station + "/drives/drive" + (port < 10 ? "0" : "") + std::to_string(port);
  }

  // The serial in the drive's PINF page, the drive checked clean at both levels.
  static std::string SerialOnDrive(const std::string& folder) {
    sim::check::VolumeExpectation expect;
    expect.media_type = 0;
    expect.file_system = "fat32";
    sim::check::CheckReport flash;
    sim::check::VolumeReport volume;
    std::string reason;
    EXPECT_TRUE(sim::check::CheckDriveVolume(folder, expect, &flash, &volume, &reason)) << reason;
    EXPECT_TRUE(flash.clean() && volume.clean())
        << folder << "\n"
        << sim::check::FormatReport(flash) << sim::check::FormatVolumeReport(volume);
    return volume.serial.value_or("");
  }

  StationRunOptions Options(const std::string& station, uint32_t port,
                            const std::string& work) const {
    StationRunOptions options;
    options.station = station;
    options.port = port;
    options.work = work;
    return options;
  }

  PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
};

// A second run while the first runs (from the first's only worker, which waits meanwhile):
// refused before it reads or writes anything, naming the first; the first's drive passes with
// the counter's serial.
TEST_F(StationLockRunTest, ASecondRunOnAHeldStationIsRefusedNamingTheHolder) {
  const std::string station = MakeStation(1);
  bool second_ran = false;
  bool second_started = true;
  std::string second_reason;
  std::map<std::string, std::string> before_second;
  std::vector<PortRun> second_runs;
  const StepPrinter printer = [&](uint32_t, const std::string&) {
    if (second_ran) return;
    second_ran = true;
    before_second = Snapshot(station);
    second_started = RunStation(Options(station, 0, folder_.File("work2")), nullptr, &second_runs,
                                &second_reason);
    EXPECT_EQ(Snapshot(station), before_second);
  };
  std::vector<PortRun> runs;
  std::string reason;
  ASSERT_TRUE(RunStation(Options(station, 0, folder_.File("work1")), printer, &runs, &reason))
      << reason;
  ASSERT_TRUE(second_ran);
  EXPECT_FALSE(second_started);
  EXPECT_EQ(second_reason, "the station is in use by another run: mprun, pid " + Pid());
  EXPECT_TRUE(second_runs.empty());
  EXPECT_FALSE(fs::exists(folder_.File("work2")));

  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].passed) << runs[0].error_text << runs[0].not_started;
  EXPECT_EQ(SerialOnDrive(DriveFolder(station, 1)), "0000000001");
  EXPECT_EQ(Counter(station), "2");

  // Let go, the station takes the next run.
  runs.clear();
  ASSERT_TRUE(RunStation(Options(station, 1, folder_.File("work2")), nullptr, &runs, &reason))
      << reason;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].passed) << runs[0].error_text;
  EXPECT_EQ(SerialOnDrive(DriveFolder(station, 1)), "0000000002");
  EXPECT_EQ(Counter(station), "3");
}

// A drive another run produces: its port is not started, says who holds the drive, and its
// drive is not touched; the other port runs and takes the next serial.
TEST_F(StationLockRunTest, APortWhoseDriveAnotherRunHoldsIsNotStarted) {
  const std::string station = MakeStation(2);
  platform::RunLock::Attempt other =
      platform::RunLock::Take(platform::kProductionLockName, DriveFolder(station, 1), "zeproduce");
  ASSERT_EQ(other.outcome, platform::RunLock::Outcome::kHeld) << other.text;
  const std::map<std::string, std::string> held_drive = Snapshot(DriveFolder(station, 1));
  std::vector<PortRun> runs;
  std::string reason;
  ASSERT_TRUE(RunStation(Options(station, 0, folder_.File("work")), nullptr, &runs, &reason))
      << reason;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].not_started, "the drive is in use by another run: zeproduce, pid " + Pid());
  EXPECT_FALSE(runs[0].passed);
  EXPECT_TRUE(runs[0].steps.empty());
  EXPECT_EQ(Snapshot(DriveFolder(station, 1)), held_drive);
  EXPECT_TRUE(runs[1].passed) << runs[1].error_text << runs[1].not_started;
  EXPECT_EQ(SerialOnDrive(DriveFolder(station, 2)), "0000000001");
  EXPECT_EQ(Counter(station), "2");
}

// Runs with work folders of their own and one left from an older runner, which kept its own copy
// of the station's data with a counter behind: each run counts on in the station's own setting
// file, and a part database fixed between two runs is the one the second run uses.
TEST_F(StationLockRunTest, EveryRunReadsTheStationsOwnFilesAfresh) {
  const std::string station = MakeStation(2, "0000000040");
  // The part database without the drives' part: the port is not started.
  const std::string database = station + "/FlashDatabase.ini";
  fs::copy_file(database, folder_.File("FlashDatabase.ini"));
  std::ifstream whole(database);
  std::string text((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  const std::string part = "[SIMH64M2-ADD7943276]";
  ASSERT_NE(text.find(part), std::string::npos);
  std::ofstream(database, std::ios::trunc) << text.substr(0, text.find(part));
  std::vector<PortRun> runs;
  std::string reason;
  ASSERT_TRUE(RunStation(Options(station, 1, station + "/run"), nullptr, &runs, &reason)) << reason;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].not_started.rfind("the part database has no flash of ID ", 0), 0u)
      << runs[0].not_started;
  EXPECT_EQ(Counter(station), "0000000040");

  // The fixed database, and an old copy of the data in the work folder with a counter at 7 and
  // the database as it was.
  fs::copy_file(folder_.File("FlashDatabase.ini"), database, fs::copy_options::overwrite_existing);
  const std::string old_copy = station + "/run/data";
  fs::create_directories(old_copy + "/setting_file");
  fs::copy_file(station + "/FlashDatabase.ini", old_copy + "/FlashDatabase.ini");
  {
    station::CProductionSetting stale;
    std::string path = SettingFile(station);
    ASSERT_EQ(stale.Load(path, 0), 1);
    stale.serialNumber = "7";
    platform::ScopedProgramFolder program(old_copy);
    path = old_copy + "/setting_file/setting.dat";
    ASSERT_EQ(stale.Save(path), 1);
  }
  std::ofstream(old_copy + "/FlashDatabase.ini", std::ios::trunc)
      << text.substr(0, text.find(part));
  runs.clear();
  ASSERT_TRUE(RunStation(Options(station, 1, station + "/run"), nullptr, &runs, &reason)) << reason;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].passed) << runs[0].error_text << runs[0].not_started;
  EXPECT_EQ(SerialOnDrive(DriveFolder(station, 1)), "0000000040");

  runs.clear();
  ASSERT_TRUE(RunStation(Options(station, 2, folder_.File("w2")), nullptr, &runs, &reason))
      << reason;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].passed) << runs[0].error_text << runs[0].not_started;
  EXPECT_EQ(SerialOnDrive(DriveFolder(station, 2)), "0000000041");
  EXPECT_EQ(Counter(station), "42");
}

// A port stopped after its serial was given: the next run gives the next serial, never the one
// the stopped port took.
TEST_F(StationLockRunTest, ASerialGivenToAStoppedPortIsNeverGivenAgain) {
  const std::string station = MakeStation(1);
  std::atomic<bool> stop{false};
  std::string counter_at_stop;
  const StepPrinter printer = [&](uint32_t, const std::string& step) {
    if (step != "ZE_MSG_BOOT" || stop.load()) return;
    counter_at_stop = Counter(station);
    stop.store(true);
  };
  StationRunOptions options = Options(station, 0, folder_.File("work"));
  options.stop = &stop;
  std::vector<PortRun> runs;
  std::string reason;
  ASSERT_TRUE(RunStation(options, printer, &runs, &reason)) << reason;
  ASSERT_EQ(runs.size(), 1u);
  // Whether the stop reached the port before its end is the threads' affair; the serial it
  // took stands either way.
  EXPECT_EQ(runs[0].serial, "0000000001");
  EXPECT_EQ(counter_at_stop, "2");

  runs.clear();
  ASSERT_TRUE(RunStation(Options(station, 0, folder_.File("work")), nullptr, &runs, &reason))
      << reason;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].passed) << runs[0].error_text << runs[0].not_started;
  EXPECT_EQ(SerialOnDrive(DriveFolder(station, 1)), "0000000002");
  EXPECT_EQ(Counter(station), "3");
}

// A station without a part database of its own is refused before a run starts, with the way to
// name one; nothing of the tool's own build is used in its place.
TEST_F(StationLockRunTest, AStationWithoutItsDataIsRefusedNamingWhatIsMissing) {
  std::string reason;
  ASSERT_TRUE(testing::MakeStation(folder_.File("bare"), 1, 1, &reason)) << reason;
  std::vector<PortRun> runs;
  EXPECT_FALSE(
      RunStation(Options(folder_.File("bare"), 0, folder_.File("work")), nullptr, &runs, &reason));
  EXPECT_EQ(reason, "no part database (FlashDatabase.ini) in " + folder_.File("bare") +
                        "; name the station's data folder with --data");
  EXPECT_TRUE(runs.empty());
}

}  // namespace
}  // namespace station_tools
