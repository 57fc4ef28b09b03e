// The viewer's place on a simulated station, as quillet_station makes it: its own folder beside
// the station's files, the station's hubs and letters. The viewer's model there lists the booted
// drives a station run produced and reads one back: its flash ID and the serial the drive's PINF
// page holds, read from outside.
//
// The station comes from the test's fixture (STATION_VIEWER_STATION): two drives produced by mprun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/testing/per_thread_clock.h"
#include "sim/checker/drive_volume.h"
#include "sim/viewer_firmware.h"
#include "station_viewer.h"
#include "viewer/quillet_model.h"

namespace viewer::program {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Serial(const std::string& drive) {
  sim::check::CheckReport flash;
  sim::check::VolumeReport volume;
  std::string reason;
  EXPECT_TRUE(sim::check::CheckDriveVolume(drive, {}, &flash, &volume, &reason)) << reason;
  EXPECT_TRUE(flash.serial.has_value()) << drive;
  return flash.serial.value_or("");
}

TEST(StationViewer, TheViewerReadsBackADriveTheStationProduced) {
  const char* given = std::getenv("STATION_VIEWER_STATION");
  ASSERT_NE(given, nullptr) << "the fixture names no station";
  const std::string station = given;
  const std::string folder = StationViewerFolder(station);
  std::string reason;
  ASSERT_TRUE(PrepareStationViewer(station, folder, &reason)) << reason;
  // Its own bin/, and the station's settings and part database as they are now.
  for (const sim::ViewerFirmwareFile& file : sim::kViewerFirmwareFiles) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / file.path)) << file.path;
  }
  for (const char* name : {"SETTING.SET", "FlashDatabase.ini"}) {
    EXPECT_EQ(FileText(fs::path(folder) / name), FileText(fs::path(station) / name)) << name;
  }
  ASSERT_TRUE(CQuilletModel::CanRunIn(folder + "/"));

  platform::testing::PerThreadFakeClock clock;
  platform::ScopedClock clock_scope(clock);
  StationViewerScope scope;
  ASSERT_TRUE(scope.Enter(station, folder, &reason)) << reason;
  CQuilletModel model(HostDriveSource(), folder + "/");
  std::vector<std::string> messages;
  model.SetMessageCallback([&](const std::string& text, const std::string& caption) {
    messages.push_back(caption + ": " + text);
  });
  model.LoadSettings();
  model.Scan();
  ASSERT_EQ(model.combo_items().size(), 2u) << "the two booted drives, each with its letter";
  ASSERT_TRUE(model.Read(0));
  model.WaitForRead();
  EXPECT_EQ(messages, std::vector<std::string>{});
  const std::string report = model.report();
  EXPECT_NE(report.find("Flash ID\t\t\t: AD-D7-94-32-76-56 \r\n"), std::string::npos) << report;
  const std::string first = Serial(station + "/drives/drive01");
  const std::string second = Serial(station + "/drives/drive02");
  ASSERT_NE(first, second);
  const bool names_one =
      report.find("Device Serial Number\t: " + first + " \r\n") != std::string::npos ||
      report.find("Device Serial Number\t: " + second + " \r\n") != std::string::npos;
  EXPECT_TRUE(names_one) << "neither " << first << " nor " << second << " in:\n" << report;
}

}  // namespace
}  // namespace viewer::program
