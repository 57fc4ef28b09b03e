// End to end: the station's production worker produces a 2-channel, 2-CE ZE170 drive with
// factory bad blocks; the drive is handed to its execute firmware again (as device creation
// leaves a drive), and the INFORMATION window's reads are compared with what lies outside them:
// the IDBT tables the sorting engine left on the simulated flash, the run information the run
// was given and the simulator's configuration.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats/idbt_page.h"
#include "formats/idbt_table_reader.h"
#include "nand_array.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/production_flash.h"
#include "sim/station.h"
#include "sim/viewer_firmware.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "station/port/mp_device.h"
#include "station/settings/production_setting.h"
#include "station/ui/info/device_info_model.h"
#include "station_run.h"
#include "station_run_support.h"
#include "viewer/mp_record_reader.h"

namespace station::ui {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kChannels = 2;
constexpr uint32_t kChipEnables = 2;
const std::vector<uint8_t> kChipId = {0xAD, 0xD7, 0x94, 0x32, 0x76, 0x56};

sim::DriveConfig Drive() {
  sim::DriveConfig config;
  config.model = "ZE170";
  config.flash = sim::ProductionFlash(kChannels);
  config.flash.chip_enables = kChipEnables;
  config.flash.chip_id = kChipId;
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    for (uint32_t ce = 0; ce < kChipEnables; ++ce) {
      config.nand.factory_bad_blocks.push_back({ch, ce, 40 + 3 * ch + 7 * ce});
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

// The bad blocks of each chip's IDBT table as the sorting engine left it, read raw from the
// simulated array: page 0 of the highest block that holds a table.
std::vector<uint32_t> TableBadBlocks(const std::string& drive, uint32_t ch, uint32_t ce) {
  sim::DriveConfig config;
  std::string reason;
  EXPECT_TRUE(sim::LoadDriveConfig(drive, &config, &reason)) << reason;
  std::unique_ptr<sim::NandArray> array =
      sim::NandArray::Open(drive, config.flash, config.nand, &reason);
  if (array == nullptr) {
    ADD_FAILURE() << reason;
    return {};
  }
  std::vector<uint8_t> raw(ze::TablePageCodeLength());
  std::vector<uint32_t> failed;
  for (uint32_t b = config.flash.blocks; b-- > 1;) {
    if (array->Read({{ch, ce, b}, 0}, 0, true, raw, &failed) != sim::NandOutcome::kDone) continue;
    const auto table = formats::ReadIdbtTable(raw);
    if (table) return table->BadBlocks();
  }
  ADD_FAILURE() << "no table on chip " << ch << "/" << ce;
  return {};
}

class DeviceInfoProducedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::testing::PerThreadFakeClock clock;
    platform::ScopedClock scope(clock);
    base_ = std::make_unique<platform::testing::TempFolder>();
    fs::create_directories(base_->path());
    std::string reason;
    ASSERT_TRUE(station_tools::testing::MakeRunData(base_->File("data"), &reason)) << reason;
    const std::string station = base_->File("station");
    sim::StationLayout layout;
    layout.hubs = 1;
    layout.ports = 8;
    layout.drives = 1;
    layout.model = "ZE170";
    layout.drive_configs.push_back(Drive());
    ASSERT_TRUE(sim::CreateStationLayout(station, layout, &reason)) << reason;
    station::CProductionSetting s = station_tools::testing::BaseSettings(base_->File("data"));
    s.LowLevelFormat = 1;
    s.Initial_CopyTest = 0;
    s.channels = kChannels;
    s.banks = kChipEnables;
    s.serialNumber = "0000000100";
    const std::string work = base_->File("work");
    fs::create_directories(work);
    const std::string setting = work + "/setting.dat";
    {
      platform::ScopedProgramFolder program(work);
      std::string path = setting;
      ASSERT_EQ(s.Save(path), 1) << "cannot write " << setting;
    }
    station_tools::StationRunOptions options;
    options.station = station;
    options.data = base_->File("data");
    options.setting = setting;
    options.work = work + "/run";
    options.run_info = RunInfo();
    std::vector<station_tools::PortRun> runs;
    ASSERT_TRUE(station_tools::RunStation(options, nullptr, &runs, &reason)) << reason;
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].passed) << runs[0].error_text;
    sim::Station layout_file;
    ASSERT_TRUE(sim::LoadStation(station, &layout_file, &reason)) << reason;
    drive_ = sim::StationDriveFolder(station, layout_file.drives[0]);
  }
  static void TearDownTestSuite() { base_.reset(); }

  void SetUp() override {
    ASSERT_FALSE(drive_.empty());
    fs::create_directories(folder_.path());
    std::string reason;
    ASSERT_TRUE(sim::WriteViewerFirmwareFiles(folder_.path(), &reason)) << reason;
    fs::copy_file(SIM_FLASH_PART_FILE, folder_.File("FlashDatabase.ini"));
  }

  platform::testing::PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
  static inline std::unique_ptr<platform::testing::TempFolder> base_;
  static inline std::string drive_;
};

TEST_F(DeviceInfoProducedTest, ShowsTheTablesAndRunInformationTheStationLeft) {
  {
    // The execute firmware again, as the record viewer downloads it.
    platform::ScopedProgramFolder program(folder_.path());
    viewer::CMPRecordReader reader;
    ASSERT_TRUE(reader.Open(("sim:" + drive_).c_str())) << reader.error_text();
    std::vector<uint8_t> block(4096);
    ASSERT_TRUE(reader.ReadInfoBlock(block.data(), block.size())) << reader.error_text();
  }
  std::array<uint8_t, kIdTextBufferSize> ids{};
  std::memcpy(ids.data(), "ADD794327656", 12);
  CDeviceInfoDlg model(ids);
  HLN_FLASH_INFO info{};
  const sim::FlashGeometry flash = Drive().flash;
  info.blocks = static_cast<uint16_t>(flash.blocks);
  info.pageSize = static_cast<uint16_t>(flash.page_size);
  info.spareSize = static_cast<uint16_t>(flash.spare_size);
  info.pagesPerBlock = static_cast<uint16_t>(flash.pages_per_block);
  info.dieCount = 1;
  info.planeCount = static_cast<uint8_t>(flash.planes);
  model.SetFlashInfo(info);
  model.SetProgramFolder(folder_.path() + "/");
  CDriveTransport transport;
  ASSERT_TRUE(transport.Open(("sim:" + drive_).c_str()));
  CVendorCmdDevice device;
  device.Init(&transport);
  model.ReadDrive(device);

  EXPECT_EQ(model.controller_text(), "ZE170");
  EXPECT_TRUE(model.messages().empty()) << ::testing::PrintToString(model.messages());
  ASSERT_EQ(model.chip_records().size(), size_t{kChannels} * kChipEnables)
      << ::testing::PrintToString(model.notes());
  std::vector<std::string> lines;
  for (const ChipTableRecord& r : model.chip_records()) {
    const std::vector<uint32_t> table = TableBadBlocks(drive_, r.channel, r.chip_enable);
    std::vector<uint32_t> shown;
    for (uint32_t b = 0; b < r.states.size(); ++b) {
      if (r.states[b] == kStateBad) shown.push_back(b);
    }
    EXPECT_EQ(shown, table) << "chip " << int{r.channel} << "/" << int{r.chip_enable};
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), 40 + 3 * r.channel + 7 * r.chip_enable));
    for (uint32_t b : table) {
      char text[96];
      std::snprintf(text, sizeof text, "Bank : %d   Channel : %d  number : %u ", r.chip_enable,
                    r.channel, b);
      lines.push_back(text);
    }
  }
  EXPECT_EQ(model.bad_block_lines(), lines);
  EXPECT_EQ(model.feature_lines(), (std::vector<std::string>{"SDR", "2-Plane", "interleave2",
                                                             "Pagesize : 8192", "Pages : 64"}))
      << ::testing::PrintToString(model.notes());
  EXPECT_EQ(model.mp_version(), "1.0.1.14_2015/01/23");
  // The PINF's type-9 entry leads to the information page the device library wrote. (The
  // simulated controller keeps no grown-defect list yet: its device word at byte 21 names no
  // block of the chip, so the added lists are not read here.)
  EXPECT_EQ(model.info_location()[0], 9);
  for (const std::string& note : model.notes()) EXPECT_NE(note, "no information header");
  std::vector<std::string> chip_lines;
  for (const ChipTableRecord& r : model.chip_records()) {
    EXPECT_TRUE(r.found);
    char text[96];
    std::snprintf(text, sizeof text, "Bank : %d   Channel : %d BadBLK Cnt : %d ", r.chip_enable,
                  r.channel,
                  static_cast<int>(TableBadBlocks(drive_, r.channel, r.chip_enable).size()));
    chip_lines.push_back(text);
  }
  EXPECT_EQ(model.ChipLines(), chip_lines);
}

}  // namespace
}  // namespace station::ui
