// Every part of the station's own part database, produced on a one-drive ZE270 station through the
// runner's station run, with the sample setting file sorting by blocks (SortingMode 1), the drive
// judged only from outside: its flash tables against its bad blocks and its volume by the file
// system's own tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "flash_preset.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/checker/drive_volume.h"
#include "sim/drive_config.h"
#include "sim/station.h"
#include "station_run.h"

namespace station_tools {
namespace {

namespace fs = std::filesystem;

// A part of the database, and how its drive differs from the part as the database states it.
// A drive of fewer blocks keeps the part's page and spare size, pages a block, dies and planes,
// and its blocks a die keep what the part's rules depend on: a count that is not a power of two
// stays one (the dies' gap, the overlap test's blocks above the last 1,024), a power of two stays
// one; the row says what else it keeps.
struct PartCase {
  const char* part;
  uint32_t blocks;  // blocks a die of the test's drive; 0: the part's own
  bool die_interleave;
  // Why the drive does not check clean on this branch yet; the check is not relaxed for it.
  const char* open;
};

// Two dies of a block count that is not a power of two: the tables address the second die at the
// power-of-two stride, while the checker counts the dies' blocks in a row (issue 50, group G,
// settled by the device library's die interleave work).
constexpr const char* kDieStride = "die 1 at a power-of-two stride (issue 50, group G)";

const PartCase kParts[] = {
    // Its own 4,152 blocks: a zone of them would need a zone table larger than its 8 KiB page;
    // the chip enable is built as two zones.
    {"SM32G2M", 0, false, nullptr},
    {"SM64G2D", 519, false, kDieStride},
    {"ST128T1", 347, false, nullptr},
    {"SS16M1", 512, false, nullptr},
    {"TH64M2", 523, false, nullptr},
    {"TH128M2D", 524, false, kDieStride},
    {"TA19TB16", 366, false, nullptr},
    {"TT256T4", 366, false, kDieStride},
    {"TM32M1", 519, false, nullptr},
    {"HY32M1R3", 523, false, nullptr},
    {"HY64M2R4", 523, false, nullptr},
    {"HY64M2C", 523, false, nullptr},
    {"HY128MD", 523, false, kDieStride},
    // A pseudo-plane part: its blocks go in pairs, so the count stays even.
    {"HY128ME", 522, false, nullptr},
    {"HY256MF", 523, false, kDieStride},
    // The overlap test's parts: 48 blocks above 1,024 are tested as the 48 above 2,048 are.
    {"MT32M1", 1072, false, nullptr},
    {"MT64M2", 1072, false, kDieStride},
    // Four dies of a power of two, sorted one table a die: with one table a chip enable its
    // 16,384 blocks make one unit of the sorting analysis's large-unit layout, which the table
    // writing does not read, and the run fails (1015). A die of 256 blocks keeps the four dies and
    // their interleave, not that threshold.
    {"MT128M4", 256, true, nullptr},
    {"MT64V5", 512, false, nullptr},
    {"IN64M2A", 1072, false, nullptr},
    // An overlap-test part of a multiple of 1,024 blocks: the test passes it untested.
    {"IN64M2B", 1024, false, nullptr},
    {"IN32M1", 512, false, nullptr},
    {"SD64M2", 523, false, nullptr},
    {"SD128T2", 366, false, nullptr},
    {"SD256T4", 366, false, kDieStride},
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The part names of the database file: its sections "[NAME-IDPREFIX]".
std::vector<std::string> DatabaseParts(const std::string& database) {
  std::vector<std::string> parts;
  std::istringstream lines(ReadText(database));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '[') continue;
    parts.push_back(line.substr(1, line.rfind('-') - 1));
  }
  return parts;
}

// Replaces the value of `key` in the section of `part`; false when the section or key is missing.
bool SetPartValue(const std::string& database, const std::string& part, const std::string& key,
                  const std::string& value) {
  std::string text = ReadText(database);
  const size_t section = text.find("\n[" + part + "-");
  if (section == std::string::npos) return false;
  const size_t next = text.find("\n[", section + 1);
  const size_t at = text.find("\n" + key + "=", section);
  if (at == std::string::npos || at > next) return false;
  const size_t begin = at + key.size() + 2;
  const size_t end = text.find_first_of("\r\n", begin);
  text.replace(begin, end - begin, value);
  std::ofstream(database, std::ios::binary | std::ios::trunc) << text;
  return true;
}

bool SetSetting(const std::string& file, const std::string& key, const std::string& value) {
  std::string text = ReadText(file);
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return false;
  const size_t begin = at + key.size() + 2;
  const size_t end = text.find_first_of("\r\n", begin);
  text.replace(begin, end - begin, value);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  return true;
}

TEST(PartDatabaseTableTest, EveryPartOfTheDatabaseHasItsRow) {
  std::vector<std::string> rows;
  for (const PartCase& c : kParts) rows.emplace_back(c.part);
  std::vector<std::string> parts =
      DatabaseParts(std::string(STATION_DATA_FOLDER) + "/FlashDatabase.ini");
  ASSERT_FALSE(parts.empty());
  std::sort(rows.begin(), rows.end());
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(rows, parts);
}

class PartDatabaseRunTest : public ::testing::TestWithParam<PartCase> {
 protected:
  platform::testing::PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
};

TEST_P(PartDatabaseRunTest, TheProducedDriveChecksCleanFromOutside) {
  const PartCase& c = GetParam();
  if (c.open != nullptr) RecordProperty("open", c.open);
  fs::create_directories(folder_.path());
  const std::string data = folder_.File("data");
  fs::copy(STATION_DATA_FOLDER, data, fs::copy_options::recursive);
  const std::string database = data + "/FlashDatabase.ini";
  if (c.blocks != 0) {
    ASSERT_TRUE(SetPartValue(database, c.part, "Blocks", std::to_string(c.blocks)));
  }
  const std::string setting = data + "/setting_file/setting.dat";
  ASSERT_TRUE(SetSetting(setting, "SortingMode", "1"));
  if (c.die_interleave) {
    ASSERT_TRUE(SetSetting(setting, "DieInterleave", "1"));
  }

  sim::DriveConfig drive;
  drive.model = "ZE270";
  std::string reason;
  ASSERT_TRUE(simdrive::ApplyFlashChoice(database, c.part, &drive, &reason)) << reason;
  sim::StationLayout layout;
  layout.hubs = 1;
  layout.ports = 1;
  layout.drives = 1;
  layout.model = "ZE270";
  layout.drive_configs = {drive};
  layout.data_folder = data;
  const std::string station = folder_.File("station");
  ASSERT_TRUE(sim::CreateStationLayout(station, layout, &reason)) << reason;

  // As mprun runs the station: its own data, setting file and run folder.
  StationRunOptions options;
  options.station = station;
  std::vector<PortRun> runs;
  ASSERT_TRUE(RunStation(options, nullptr, &runs, &reason)) << reason;
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].passed) << runs[0].error_text << runs[0].not_started;
  EXPECT_EQ(runs[0].flash_part, c.part);

  sim::check::VolumeExpectation expect;
  expect.media_type = 0;
  expect.file_system = "fat32";
  expect.label = "USB DISK";
  expect.serial = "0000000001";
  expect.format_kind = 1;  // a low-level format
  sim::check::CheckReport flash;
  sim::check::VolumeReport volume;
  ASSERT_TRUE(
      sim::check::CheckDriveVolume(station + "/drives/drive01", expect, &flash, &volume, &reason))
      << reason;
  EXPECT_TRUE(flash.tables_found);
  EXPECT_TRUE(flash.clean()) << (c.open != nullptr ? std::string("open: ") + c.open + "\n" : "")
                             << sim::check::FormatReport(flash);
  EXPECT_TRUE(volume.clean()) << sim::check::FormatVolumeReport(volume);
  ASSERT_EQ(volume.volumes.size(), 1u);
  EXPECT_EQ(volume.volumes[0].file_system, "fat32");
  EXPECT_EQ(volume.sectors, flash.table_capacity);
  EXPECT_EQ(runs[0].capacity, volume.sectors);
}

INSTANTIATE_TEST_SUITE_P(Parts, PartDatabaseRunTest, ::testing::ValuesIn(kParts),
                         [](const ::testing::TestParamInfo<PartCase>& info) {
                           return std::string(info.param.part);
                         });

}  // namespace
}  // namespace station_tools
