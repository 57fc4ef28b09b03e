// End to end: the station's production worker produces a table of simulated drives (every model
// the viewer reads, one and two channels and chip enables), then the viewer's model reads each
// back. Every
// expected value comes from outside the reader: the run information the run was given, the port's
// result, the simulator's drive configuration, the IDBT pages read raw from the simulated flash and
// the volume check of the booted drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flash_tables.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "setting_run.h"
#include "sim/checker/drive_volume.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/production_flash.h"
#include "sim/station.h"
#include "sim/viewer_firmware.h"
#include "station/port/mp_device.h"
#include "station/settings/production_setting.h"
#include "station_run.h"
#include "station_run_support.h"
#include "viewer/mp_record_reader.h"
#include "viewer/quillet_model.h"
#include "viewer/sorting_lines.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;
using platform::testing::PerThreadFakeClock;

// One drive of the table. The run's settings state the geometry (channels, banks), so drives of
// one geometry share a station and a run.
struct ProducedCase {
  const char* name;
  const char* model;
  uint32_t channels;
  uint32_t chip_enables;
  uint32_t dies = 1;
  // The run's DieInterleave: each die of a two-die part its own table, else one table over
  // both dies of a chip enable.
  int32_t die_interleave = 0;
  // The run's LowLevelFormat, which the drive keeps as its format kind.
  int32_t low_level_format = 1;
};

void PrintTo(const ProducedCase& c, std::ostream* out) {
  *out << c.name;
}

const ProducedCase kCases[] = {
    {"ZE210D", "ZE210D", 1, 1},
    {"ZE210", "ZE210", 1, 1},
    {"ZE260", "ZE260", 1, 1},
    {"ZE230", "ZE230", 1, 1},
    {"ZE260EN", "ZE260EN", 1, 1},
    {"ZE170", "ZE170", 1, 1},
    {"ZE270", "ZE270", 1, 1},
    {"ZE270_2ce", "ZE270", 1, 2},
    {"ZE260_2ce", "ZE260", 1, 2},
    {"ZE260EN_2ce", "ZE260EN", 1, 2},
    {"ZE170_2ce", "ZE170", 1, 2},
    {"ZE210_2ce", "ZE210", 1, 2},
    {"ZE210D_2ce", "ZE210D", 1, 2},
    {"ZE230_2ce", "ZE230", 1, 2},
    {"ZE210D_2ch", "ZE210D", 2, 1},
    {"ZE210_2ch", "ZE210", 2, 1},
    {"ZE260_2ch", "ZE260", 2, 1},
    {"ZE230_2ch", "ZE230", 2, 1},
    {"ZE260EN_2ch", "ZE260EN", 2, 1},
    {"ZE170_2ch", "ZE170", 2, 1},
    {"ZE270_2ch", "ZE270", 2, 1},
    // Two dies, one table over both (no DieInterleave).
    {"ZE270_2die_joined", "ZE270", 1, 1, 2, 0},
    {"ZE210_2die_joined", "ZE210", 1, 1, 2, 0},
    // Two dies, each sorted into its own table (DieInterleave 1): the viewer reads both, and each
    // die is a bank of the drive's translation tables, so a factory bad block of either die is
    // never given to the volume.
    {"ZE270_2die_apart", "ZE270", 1, 1, 2, 1},
    {"ZE210_2die_apart", "ZE210", 1, 1, 2, 1},
    {"ZE270_2ce_2die_apart", "ZE270", 1, 2, 2, 1},
    {"ZE270_high_level", "ZE270", 1, 1, 1, 0, 0},
};

// The run information as the window builds it: the encryption text, the program's version and
// build date, the PV text and the firmware file's name. Byte 128, the format kind, is the
// device's to set: the 7 here must not survive.
constexpr const char* kProgramVersion = "V2.3.1.7";
constexpr const char* kBuildDate = "Dec 13 2026";
constexpr const char* kFirmwareFile = "ZE_MP_FW_0042.BIN";
station::port::StationRunInfo RunInfo() {
  station::port::StationRunInfo info{};
  auto put = [&info](size_t offset, const char* text) {
    std::memcpy(info.bytes + offset, text, std::strlen(text));
  };
  put(0, "AES0");
  put(32, kProgramVersion);
  put(48, kBuildDate);
  info.bytes[station::port::kStationRunInfoFormatKind] = 7;
  put(144, "PV-7");
  put(176, kFirmwareFile);
  return info;
}

using station_tools::testing::AddTwoDiePart;
using station_tools::testing::FlashTable;
using station_tools::testing::kTwoDieChipId;
using station_tools::testing::TablesOnFlash;
// The version the booted drive's NFTL reports.
constexpr std::array<uint8_t, 4> kNftlVersion = {0x02, 0x07, 0x00, 0x00};

sim::DriveConfig DriveOf(const ProducedCase& c) {
  sim::DriveConfig config;
  config.model = c.model;
  config.flash = sim::ProductionFlash(c.channels);
  config.flash.chip_enables = c.chip_enables;
  config.flash.dies = c.dies;
  config.flash.chip_id = c.dies == 1 ? station_tools::testing::kSmallPartChipId : kTwoDieChipId;
  config.nftl_version = kNftlVersion;
  // A factory bad block in each die's data area, a different one per chip enable and die, so
  // that each table's counts are its own.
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

std::string GeometryName(const ProducedCase& c) {
  return std::to_string(c.channels) + "ch" + std::to_string(c.chip_enables) + "ce" +
         std::to_string(c.dies) + "die" + std::to_string(c.die_interleave) + "il" +
         std::to_string(c.low_level_format) + "llf";
}

// What the port's run left, as the runner reports it.
struct Produced {
  std::string drive;
  station_tools::PortRun run;
};

class StationProducedDriveTest : public ::testing::TestWithParam<ProducedCase> {
 protected:
  static void SetUpTestSuite() {
    base_ = std::make_unique<platform::testing::TempFolder>();
    fs::create_directories(base_->path());
    std::string reason;
    ASSERT_TRUE(station_tools::testing::MakeRunData(base_->File("data"), &reason)) << reason;
    AddTwoDiePart(base_->File("data/FlashDatabase.ini"));
  }
  static void TearDownTestSuite() {
    produced_.clear();
    base_.reset();
  }

  // The drives of a case's geometry, produced when a case first needs them: a test process
  // that runs one case makes only its own station, one that runs them all makes each once.
  static void ProduceGeometryOf(const ProducedCase& wanted) {
    if (produced_.count(wanted.name) != 0) return;
    PerThreadFakeClock clock;
    platform::ScopedClock scope(clock);
    const std::string geometry = GeometryName(wanted);
    std::vector<const ProducedCase*> cases;
    for (const ProducedCase& c : kCases) {
      if (GeometryName(c) == geometry) cases.push_back(&c);
    }
    ProduceStation(geometry, cases);
  }

  // One station of the geometry's drives, one run of all its ports.
  static void ProduceStation(const std::string& geometry,
                             const std::vector<const ProducedCase*>& cases) {
    const std::string station = base_->File(geometry);
    sim::StationLayout layout;
    layout.hubs = 1;
    layout.ports = 8;
    layout.drives = static_cast<uint32_t>(cases.size());
    layout.model = "ZE270";
    for (const ProducedCase* c : cases) layout.drive_configs.push_back(DriveOf(*c));
    std::string reason;
    ASSERT_TRUE(sim::CreateStationLayout(station, layout, &reason)) << reason;
    // A high-level format works on a drive a low-level run has sorted: such drives are produced
    // twice, the second run's result is theirs.
    std::vector<int32_t> passes = {1};
    if (cases.front()->low_level_format == 0) passes.push_back(0);
    std::vector<station_tools::PortRun> runs;
    for (size_t pass = 0; pass < passes.size(); ++pass) {
      station::CProductionSetting s = station_tools::testing::BaseSettings(base_->File("data"));
      s.LowLevelFormat = passes[pass];
      s.Initial_CopyTest = 0;
      s.channels = static_cast<int32_t>(cases.front()->channels);
      s.banks = static_cast<int32_t>(cases.front()->chip_enables);
      s.DieInterleave = cases.front()->die_interleave;
      s.serialNumber = "0000000100";
      station_tools::StationRunOptions options;
      options.station = station;
      options.data = base_->File("data");
      options.run_info = RunInfo();
      runs.clear();
      ASSERT_TRUE(station_tools::testing::RunWithSettings(
          options, s, base_->File(geometry + "-work" + std::to_string(pass)), &runs, &reason))
          << reason;
    }
    ASSERT_EQ(runs.size(), cases.size()) << geometry;
    sim::Station layout_file;
    ASSERT_TRUE(sim::LoadStation(station, &layout_file, &reason)) << reason;
    for (size_t i = 0; i < cases.size(); ++i) {
      // The port table lists the drives in port order, as the layout placed them.
      const std::string drive = sim::StationDriveFolder(station, layout_file.drives[i]);
      EXPECT_NE(runs[i].device_path.find(drive), std::string::npos) << runs[i].device_path;
      produced_[cases[i]->name] = {drive, runs[i]};
    }
  }

  void SetUp() override {
    ASSERT_NE(base_, nullptr);
    ProduceGeometryOf(GetParam());
    if (HasFatalFailure()) return;
    viewer_ = std::make_unique<platform::testing::TempFolder>();
    fs::create_directories(viewer_->path());
    std::string reason;
    ASSERT_TRUE(sim::WriteViewerFirmwareFiles(viewer_->path(), &reason)) << reason;
    fs::copy_file(SIM_FLASH_PART_FILE, viewer_->File("FlashDatabase.ini"));
    AddTwoDiePart(viewer_->File("FlashDatabase.ini"));
    program_ = std::make_unique<platform::ScopedProgramFolder>(viewer_->path());
  }
  void TearDown() override { program_.reset(); }

  PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  std::unique_ptr<platform::testing::TempFolder> viewer_;
  // The reader finds its execute firmware and part database beside the program.
  std::unique_ptr<platform::ScopedProgramFolder> program_;
  static inline std::unique_ptr<platform::testing::TempFolder> base_;
  static inline std::map<std::string, Produced> produced_;
};

std::string HexId(const std::vector<uint8_t>& id) {
  std::string text;
  for (uint8_t byte : id) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : "-", byte);
    text += digits;
  }
  return text;
}

uint16_t Be16(const std::vector<uint8_t>& page, size_t offset) {
  return static_cast<uint16_t>(page[offset] << 8 | page[offset + 1]);
}

TEST_P(StationProducedDriveTest, TheViewerReportsWhatTheRunDecided) {
  const ProducedCase& c = GetParam();
  ASSERT_EQ(produced_.count(c.name), 1u);
  const Produced& produced = produced_.at(c.name);
  ASSERT_TRUE(produced.run.passed) << produced.run.error_text << produced.run.not_started;
  ASSERT_FALSE(produced.run.serial.empty());

  // The booted drive from outside: its volume, and the serial and format kind of its PINF page.
  sim::check::VolumeExpectation expect;
  expect.media_type = 0;
  expect.serial = produced.run.serial;
  expect.format_kind = static_cast<uint8_t>(c.low_level_format);
  sim::check::CheckReport flash;
  sim::check::VolumeReport volume;
  std::string reason;
  ASSERT_TRUE(sim::check::CheckDriveVolume(produced.drive, expect, &flash, &volume, &reason))
      << reason;
  ASSERT_TRUE(flash.clean() && volume.clean())
      << sim::check::FormatReport(flash) << sim::check::FormatVolumeReport(volume);
  EXPECT_EQ(volume.sectors, produced.run.capacity);

  // The tables the sorting engine left, one per die or one per chip enable over its dies.
  const bool per_die = c.die_interleave != 0;
  const std::vector<FlashTable> tables = TablesOnFlash(produced.drive, per_die);
  ASSERT_EQ(tables.size(), size_t{c.channels} * c.chip_enables * (per_die ? c.dies : 1));
  const sim::DriveConfig config = DriveOf(c);
  const uint32_t span = config.flash.blocks * (per_die ? 1 : config.flash.dies);
  for (const FlashTable& table : tables) {
    // Every factory bad block of the table's blocks is in its bit map, and the counts are those
    // of the bit map.
    SCOPED_TRACE("CH " + std::to_string(table.channel) + " CE " +
                 std::to_string(table.chip_enable) + " DIE " + std::to_string(table.die));
    const uint32_t first = table.die * span;
    const uint32_t marked = static_cast<uint32_t>(table.MarkedBlocks(span).size());
    for (const sim::NandBlockAddress& a : config.nand.factory_bad_blocks) {
      if (a.channel != table.channel || a.chip_enable != table.chip_enable || a.block < first ||
          a.block >= first + span) {
        continue;
      }
      const uint32_t k = a.block - first;
      EXPECT_TRUE(table.Marked(k)) << "block " << a.block;
    }
    EXPECT_EQ(Be16(table.page, sorting_record::kBadBlocks), marked);
    EXPECT_GT(marked, 0u);
    EXPECT_EQ(Be16(table.page, sorting_record::kGoodBlocks) + marked, span);
  }

  // The viewer's read, as the operator starts it.
  const std::string drive = produced.drive;
  QuilletDriveSource source;
  source.fill = [drive](station::UsbPortTable* slots) {
    (*slots)[0].valid = 1;
    (*slots)[0].device_path = "sim:" + drive;
    return 1u;
  };
  source.letter_of = [](const station::UsbPortRecord&, char* letter) {
    *letter = 'E';
    return true;
  };
  CQuilletModel model(std::move(source), viewer_->path() + "/");
  std::vector<std::string> messages;
  model.SetMessageCallback([&](const std::string& text, const std::string& caption) {
    messages.push_back(caption + ": " + text);
  });
  model.Scan();
  ASSERT_TRUE(model.Read(0));
  model.WaitForRead();
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);

  // The station's PINF has no flash-organisation entry: its lines show the zero organisation.
  std::string expected = "Flash ID\t\t\t: " + HexId(config.flash.chip_id) +
                         " \r\n"
                         "Kestrova MP Date\t\t: " +
                         kBuildDate +
                         " \r\n"
                         "Kestrova MP Ver\t\t: " +
                         kProgramVersion +
                         " \r\n"
                         "FirmwareFileName\t\t: " +
                         kFirmwareFile +
                         " \r\n"
                         "Format\t\t\t: " +
                         (c.low_level_format == 0 ? "High" : "Low") +
                         " Level Format \r\n"
                         "Kestrova MP FW Version\t: 2.07 \r\n"
                         "Kestrova MP FW Mode\t: ASYNC \r\n"
                         "Memory Cell\t\t: SLC \r\n"
                         "Device channel\t\t: 0 \r\n"
                         "Device bank\t\t: 0 \r\n"
                         "Device plane\t\t: 0 \r\n"
                         "Device total capacity\t: " +
                         std::to_string(uint64_t{volume.sectors} * 512 / (1024 * 1024)) +
                         " MB \r\n"
                         "Device Serial Number\t: " +
                         *flash.serial + " \r\n";
  EXPECT_EQ(*flash.serial, produced.run.serial);
  // The viewer names each chip as its model's execute firmware numbers it (the simulator's
  // choice): the E210 and E230 readers by channel and chip enable, the others one channel of all
  // the chips, chip enable by chip enable. The report lists the dies in key order.
  // The viewer looks for a table in each die's own blocks. A table over both dies lies in die
  // 0's, so die 1 has none: the report names the chip enable's failed table and shows no
  // sorting lines.
  const bool in_order =
      sim::choice::ViewerChipOrderOf(c.model) == sim::choice::ViewerChipOrder::kChipsInOrder;
  const bool die_without_table = !per_die && c.dies > 1;
  std::map<std::string, std::string> dies;
  for (const FlashTable& table : tables) {
    const uint32_t channel = in_order ? 0 : table.channel;
    const uint32_t chip_enable =
        in_order ? table.chip_enable * c.channels + table.channel : table.chip_enable;
    char key[64];
    if (die_without_table) {
      EXPECT_LT(table.block, config.flash.blocks) << "the table lies in die 0's blocks";
      std::snprintf(key, sizeof key, "\r\n**** CH %u , CE %u ****\r\n", channel, chip_enable);
      dies[key] = "Check IDBT fail\r\n";
      continue;
    }
    std::snprintf(key, sizeof key, "\r\n**** CH %u , CE %u , DIE %u****\r\n", channel, chip_enable,
                  table.die);
    const SortingDataInfo record = SortingRecordOfPage(table.page.data());
    FormatSortingInfo(&record, &dies[key]);
  }
  for (const auto& [key, lines] : dies) expected += key + lines;
  EXPECT_EQ(model.report(), expected);

  // The read handed the drive back: it boots into its own firmware and its volume is untouched.
  sim::DriveState state;
  ASSERT_TRUE(sim::LoadDriveState(drive, &state, &reason)) << reason;
  EXPECT_EQ(std::string(sim::ControllerStateName(state.controller_state)), "booted");
  sim::check::CheckReport flash_after;
  sim::check::VolumeReport volume_after;
  ASSERT_TRUE(sim::check::CheckDriveVolume(drive, expect, &flash_after, &volume_after, &reason))
      << reason;
  EXPECT_TRUE(flash_after.clean() && volume_after.clean())
      << sim::check::FormatReport(flash_after) << sim::check::FormatVolumeReport(volume_after);
  EXPECT_EQ(volume_after.sectors, volume.sectors);
}

INSTANTIATE_TEST_SUITE_P(Drives, StationProducedDriveTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProducedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace viewer
