// End to end: the station's production worker produces a drive with factory bad blocks (a
// 2-channel, 2-CE ZE170; a ZE270 of two dies, each sorted into its own table); the INFORMATION
// window reads the drive as the run left it, booted, and its reads are compared with what lies
// outside them: the IDBT tables the sorting engine left on the simulated flash, the run
// information the run was given and the grown-defect list set in the drive's configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "flash_tables.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "setting_run.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/drive_power.h"
#include "sim/drive_state.h"
#include "sim/production_flash.h"
#include "sim/station.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "station/port/mp_device.h"
#include "station/settings/production_setting.h"
#include "station/ui/info/device_info_model.h"
#include "station_run.h"
#include "station_run_support.h"

namespace station::ui {
namespace {

namespace fs = std::filesystem;

struct ProducedCase {
  const char* name;
  const char* model;
  uint32_t channels;
  uint32_t chip_enables;
  uint32_t dies;
  std::vector<std::string> features;
};

void PrintTo(const ProducedCase& c, std::ostream* out) {
  *out << c.name;
}

const ProducedCase kCases[] = {
    {"ZE170_2ch2ce",
     "ZE170",
     2,
     2,
     1,
     {"SDR", "2-Plane", "interleave2", "Pagesize : 8192", "Pages : 64"}},
    {"ZE270_2die_apart",
     "ZE270",
     1,
     1,
     2,
     {"1-CH", "SDR", "2-Plane", "interleave", "Pagesize : 8192", "Pages : 64"}},
};

using station_tools::testing::AddTwoDiePart;
using station_tools::testing::kTwoDieChipId;

sim::DriveConfig Drive(const ProducedCase& c) {
  sim::DriveConfig config;
  config.model = c.model;
  config.flash = sim::ProductionFlash(c.channels);
  config.flash.chip_enables = c.chip_enables;
  config.flash.dies = c.dies;
  config.flash.chip_id = c.dies == 1 ? station_tools::testing::kSmallPartChipId : kTwoDieChipId;
  for (uint32_t ch = 0; ch < c.channels; ++ch) {
    for (uint32_t ce = 0; ce < c.chip_enables; ++ce) {
      for (uint32_t die = 0; die < c.dies; ++die) {
        config.nand.factory_bad_blocks.push_back(
            {ch, ce, die * config.flash.blocks + 40 + 3 * ch + 7 * ce + 11 * die});
      }
    }
  }
  return config;
}

station::port::StationRunInfo RunInfo() {
  station::port::StationRunInfo info{};
  std::memcpy(info.bytes + 32, "1.0.1.14", 8);
  std::memcpy(info.bytes + 48, "2015/01/23", 10);
  return info;
}

// The bad blocks of a chip as its IDBT tables say, read raw from the simulated array: per die,
// its table's bits counted from the die's first block.
std::vector<uint32_t> TableBadBlocks(const std::string& drive, uint32_t ch, uint32_t ce) {
  sim::DriveConfig config;
  std::string reason;
  EXPECT_TRUE(sim::LoadDriveConfig(drive, &config, &reason)) << reason;
  std::vector<uint32_t> bad;
  uint32_t dies = 0;
  for (const station_tools::testing::FlashTable& table :
       station_tools::testing::TablesOnFlash(drive, true)) {
    if (table.channel != ch || table.chip_enable != ce) continue;
    const uint32_t first = table.die * config.flash.blocks;
    for (uint32_t k : table.MarkedBlocks(config.flash.blocks)) bad.push_back(first + k);
    ++dies;
  }
  EXPECT_EQ(dies, config.flash.dies) << "tables on chip " << ch << "/" << ce;
  return bad;
}

class DeviceInfoProducedTest : public ::testing::TestWithParam<ProducedCase> {
 protected:
  static void SetUpTestSuite() {
    base_ = std::make_unique<platform::testing::TempFolder>();
    fs::create_directories(base_->path());
    std::string reason;
    ASSERT_TRUE(station_tools::testing::MakeRunData(base_->File("data"), &reason)) << reason;
    AddTwoDiePart(base_->File("data/FlashDatabase.ini"));
  }
  static void TearDownTestSuite() {
    drives_.clear();
    base_.reset();
  }

  // One station of the case's drive, one run; made when the case first needs it.
  static void Produce(const ProducedCase& c) {
    if (drives_.count(c.name) != 0) return;
    platform::testing::PerThreadFakeClock clock;
    platform::ScopedClock scope(clock);
    std::string reason;
    const std::string station = base_->File(c.name);
    sim::StationLayout layout;
    layout.hubs = 1;
    layout.ports = 8;
    layout.drives = 1;
    layout.model = c.model;
    layout.drive_configs.push_back(Drive(c));
    ASSERT_TRUE(sim::CreateStationLayout(station, layout, &reason)) << reason;
    station::CProductionSetting s = station_tools::testing::BaseSettings(base_->File("data"));
    s.LowLevelFormat = 1;
    s.Initial_CopyTest = 0;
    s.channels = static_cast<int32_t>(c.channels);
    s.banks = static_cast<int32_t>(c.chip_enables);
    s.DieInterleave = c.dies > 1 ? 1 : 0;
    s.serialNumber = "0000000100";
    station_tools::StationRunOptions options;
    options.station = station;
    options.data = base_->File("data");
    options.run_info = RunInfo();
    std::vector<station_tools::PortRun> runs;
    ASSERT_TRUE(station_tools::testing::RunWithSettings(
        options, s, base_->File(std::string(c.name) + "-work"), &runs, &reason))
        << reason;
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].passed) << runs[0].error_text;
    sim::Station layout_file;
    ASSERT_TRUE(sim::LoadStation(station, &layout_file, &reason)) << reason;
    drives_[c.name] = sim::StationDriveFolder(station, layout_file.drives[0]);
  }

  void SetUp() override {
    ASSERT_NE(base_, nullptr);
    Produce(GetParam());
    if (HasFatalFailure()) return;
    drive_ = drives_.at(GetParam().name);
    fs::create_directories(folder_.path());
    fs::copy_file(SIM_FLASH_PART_FILE, folder_.File("FlashDatabase.ini"));
    AddTwoDiePart(folder_.File("FlashDatabase.ini"));
  }

  platform::testing::PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
  std::string drive_;
  static inline std::unique_ptr<platform::testing::TempFolder> base_;
  static inline std::map<std::string, std::string> drives_;
};

// The drive's grown-defect list, per chip enable: one number already bad in channel 0's table
// (counted once), one past the first die on two dies, given out of order.
std::map<uint32_t, std::vector<uint32_t>> GrownLists(const ProducedCase& c, uint32_t blocks) {
  std::map<uint32_t, std::vector<uint32_t>> lists;
  for (uint32_t ce = 0; ce < c.chip_enables; ++ce) {
    lists[ce] = {60 + 5 * ce, 40 + 7 * ce, 52 + ce};
    if (c.dies > 1) lists[ce].push_back(blocks + 20 + ce);
  }
  return lists;
}

TEST_P(DeviceInfoProducedTest, ShowsTheTablesAndRunInformationTheStationLeft) {
  const ProducedCase& c = GetParam();
  const sim::FlashGeometry flash = Drive(c).flash;
  const std::map<uint32_t, std::vector<uint32_t>> grown = GrownLists(c, flash.blocks);
  {
    std::string reason;
    ASSERT_TRUE(sim::UpdateDriveConfig(
        drive_,
        [&](sim::DriveConfig& config, std::string*) {
          config.nand.grown_bad_blocks.clear();
          for (const auto& [ce, blocks] : grown) {
            for (uint32_t b : blocks)
              config.nand.grown_bad_blocks.push_back({ce % c.channels, ce, b});
          }
          return true;
        },
        &reason))
        << reason;
  }
  // Read as the station left it: the firmware on the flash, booted.
  sim::DriveState state;
  {
    std::string reason;
    ASSERT_TRUE(sim::LoadDriveState(drive_, &state, &reason)) << reason;
    ASSERT_EQ(state.controller_state, sim::ControllerState::kBooted);
  }
  std::map<std::string, uint64_t> refused_before;
  {
    std::string reason;
    ASSERT_TRUE(sim::ReadRefusedCommands(drive_, &refused_before, &reason)) << reason;
  }
  std::array<uint8_t, kIdTextBufferSize> ids{};
  std::memcpy(ids.data(), c.dies == 1 ? "ADD794327656" : "ADD795327656", 12);
  CDeviceInfoDlg model(ids);
  HLN_FLASH_INFO info{};
  info.blocks = static_cast<uint16_t>(flash.blocks);
  info.pageSize = static_cast<uint16_t>(flash.page_size);
  info.spareSize = static_cast<uint16_t>(flash.spare_size);
  info.pagesPerBlock = static_cast<uint16_t>(flash.pages_per_block);
  info.dieCount = static_cast<uint8_t>(flash.dies);
  info.planeCount = static_cast<uint8_t>(flash.planes);
  model.SetFlashInfo(info);
  model.SetProgramFolder(folder_.path() + "/");
  CDriveTransport transport;
  ASSERT_TRUE(transport.Open(("sim:" + drive_).c_str()));
  CVendorCmdDevice device;
  device.Init(&transport);
  model.ReadDrive(device);

  {
    // The drive refused none of the window's commands, and still runs its firmware.
    std::map<std::string, uint64_t> refused;
    std::string reason;
    ASSERT_TRUE(sim::ReadRefusedCommands(drive_, &refused, &reason)) << reason;
    EXPECT_EQ(refused, refused_before);
    ASSERT_TRUE(sim::LoadDriveState(drive_, &state, &reason)) << reason;
    EXPECT_EQ(state.controller_state, sim::ControllerState::kBooted);
  }
  EXPECT_EQ(model.controller_text(), c.model);
  EXPECT_EQ(model.StatusText(), "Run Firmware");
  EXPECT_TRUE(model.messages().empty()) << ::testing::PrintToString(model.messages());
  ASSERT_EQ(model.chip_records().size(), size_t{c.channels} * c.chip_enables)
      << ::testing::PrintToString(model.notes());
  std::vector<std::string> lines;
  for (const ChipTableRecord& r : model.chip_records()) {
    const std::vector<uint32_t> table = TableBadBlocks(drive_, r.channel, r.chip_enable);
    std::vector<uint32_t> shown;
    for (uint32_t b = 0; b < r.states.size(); ++b) {
      if (r.states[b] == kStateBad) shown.push_back(b);
    }
    // The grown list of the chip enable marks every channel of it.
    std::set<uint32_t> expected(table.begin(), table.end());
    expected.insert(grown.at(r.chip_enable).begin(), grown.at(r.chip_enable).end());
    EXPECT_EQ(shown, std::vector<uint32_t>(expected.begin(), expected.end()))
        << "chip " << int{r.channel} << "/" << int{r.chip_enable};
    for (uint32_t die = 0; die < c.dies; ++die) {
      const uint32_t factory =
          die * flash.blocks + 40 + 3 * r.channel + 7 * r.chip_enable + 11 * die;
      EXPECT_TRUE(std::count(shown.begin(), shown.end(), factory)) << factory;
    }
    // Each line names the block within its die.
    for (uint32_t b : table) {
      char text[96];
      std::snprintf(text, sizeof text, "Bank : %d   Channel : %d  number : %u ", r.chip_enable,
                    r.channel, b % flash.blocks);
      lines.push_back(text);
    }
  }
  EXPECT_EQ(model.bad_block_lines(), lines);
  EXPECT_EQ(model.feature_lines(), c.features) << ::testing::PrintToString(model.notes());
  EXPECT_EQ(model.mp_version(), "1.0.1.14_2015/01/23");
  // The PINF's type-9 entry leads to the information page the device library wrote, and that to
  // the controller's grown-defect lists.
  EXPECT_EQ(model.info_location()[0], 9);
  std::vector<std::string> added;
  size_t added_count = 0;
  for (auto [ce, blocks] : grown) {
    std::sort(blocks.begin(), blocks.end());
    for (uint32_t b : blocks) {
      char text[96];
      std::snprintf(text, sizeof text, "Bank : %u   Channel : %d  number : %u ", ce, 0, b);
      added.push_back(text);
    }
    added_count += blocks.size();
  }
  EXPECT_EQ(model.added_lines(), added) << ::testing::PrintToString(model.notes());
  EXPECT_EQ(model.added_count_text(), std::to_string(added_count));
  std::vector<std::string> chip_lines;
  for (const ChipTableRecord& r : model.chip_records()) {
    EXPECT_TRUE(r.found);
    const std::vector<uint32_t> table = TableBadBlocks(drive_, r.channel, r.chip_enable);
    std::set<uint32_t> bad(table.begin(), table.end());
    bad.insert(grown.at(r.chip_enable).begin(), grown.at(r.chip_enable).end());
    char text[96];
    std::snprintf(text, sizeof text, "Bank : %d   Channel : %d BadBLK Cnt : %d ", r.chip_enable,
                  r.channel, static_cast<int>(bad.size()));
    chip_lines.push_back(text);
  }
  EXPECT_EQ(model.ChipLines(), chip_lines);

  // After a power cycle the controller runs its ROM code, and the window says so.
  {
    std::string reason;
    ASSERT_TRUE(sim::PowerCycleDrive(drive_, &reason)) << reason;
    ASSERT_TRUE(sim::LoadDriveState(drive_, &state, &reason)) << reason;
    ASSERT_EQ(state.controller_state, sim::ControllerState::kBootCode);
  }
  CDeviceInfoDlg rom(ids);
  rom.SetFlashInfo(info);
  rom.SetProgramFolder(folder_.path() + "/");
  rom.ReadDrive(device);
  EXPECT_EQ(rom.StatusText(), "Run ROM code");
  EXPECT_EQ(rom.HwVersionText(), model.HwVersionText());
}

INSTANTIATE_TEST_SUITE_P(Drives, DeviceInfoProducedTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace station::ui
