// A chip enable of two dies of 300 blocks, which the controller numbers from 0 and from 512,
// produced by the station twice: with one table over both dies (DieInterleave 0), and with each
// die a bank of its own table (DieInterleave 1). Both drives map every die, check clean from
// outside, and their capacities differ by what the table builder keeps once more for the second
// bank: its reserve and as many blocks as the first bank keeps for the system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

constexpr uint32_t kDieBlocks = 300;
// The part's chips: the small part's, two dies of kDieBlocks blocks.
const std::vector<uint8_t> kChipId = {0xAD, 0xD7, 0x96, 0x32, 0x76, 0x56};
// A block: 64 pages of 16 sectors.
constexpr uint32_t kBlockSectors = 64 * 16;
// The free blocks the table builder keeps per chip enable and page group.
constexpr uint32_t kReserveBlocks = 30;
// What the table builder keeps on the first bank beside its zones, in blocks at most: the plane
// groups of the two information blocks and of the two system blocks, the IDBT and the soft-ECC
// IDBT block. The second bank gives up as many, the zones taking the same positions on each.
constexpr uint32_t kKeptBlocks = 10;

void AddPart(const std::string& database) {
  std::string part = testing::SmallPartVariant("SIMH64M2D2B300-ADD7963276", "ADD796327656", 2);
  const std::string blocks = "Blocks=128";
  part.replace(part.find(blocks), blocks.size(), "Blocks=" + std::to_string(kDieBlocks));
  std::ofstream(database, std::ios::app) << part;
}

sim::DriveConfig TwoDieDrive() {
  sim::DriveConfig config = testing::RunDrive();
  config.flash.dies = 2;
  config.flash.blocks = kDieBlocks;
  config.flash.chip_id = kChipId;
  // A factory bad block in each die's data area: die 1's is block 300 + 41 of the chip enable.
  config.nand.factory_bad_blocks = {{0, 0, 41}, {0, 0, kDieBlocks + 41}};
  return config;
}

struct Produced {
  PortRun run;
  std::string drive;
};

class DieInterleaveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base_.path());
    std::string reason;
    ASSERT_TRUE(testing::MakeRunData(base_.File("data"), &reason)) << reason;
    AddPart(base_.File("data/FlashDatabase.ini"));
  }

  Produced Produce(int32_t die_interleave) {
    PerThreadFakeClock clock;
    platform::ScopedClock scope(clock);
    const std::string station = base_.File("station" + std::to_string(die_interleave));
    sim::StationLayout layout;
    layout.hubs = 1;
    layout.ports = 4;
    layout.drives = 1;
    layout.model = "ZE270";
    layout.drive_configs = {TwoDieDrive()};
    std::string reason;
    Produced produced;
    EXPECT_TRUE(sim::CreateStationLayout(station, layout, &reason)) << reason;
    station::CProductionSetting s = testing::BaseSettings(base_.File("data"));
    s.LowLevelFormat = 1;
    s.Initial_CopyTest = 0;
    s.DieInterleave = die_interleave;
    StationRunOptions options;
    options.station = station;
    options.data = base_.File("data");
    std::vector<PortRun> runs;
    EXPECT_TRUE(testing::RunWithSettings(options, s, station + "-work", &runs, &reason)) << reason;
    if (runs.size() != 1) {
      ADD_FAILURE() << runs.size() << " ports ran";
      return produced;
    }
    produced.run = runs[0];
    sim::Station layout_file;
    EXPECT_TRUE(sim::LoadStation(station, &layout_file, &reason)) << reason;
    if (!layout_file.drives.empty()) {
      produced.drive = sim::StationDriveFolder(station, layout_file.drives[0]);
    }
    return produced;
  }

  // The drive passed, its flash tables and volume check clean, and it presents the capacity of
  // the run.
  void ExpectClean(const Produced& produced) {
    ASSERT_TRUE(produced.run.passed) << produced.run.error_text << produced.run.not_started;
    sim::check::VolumeExpectation expect;
    expect.media_type = 0;
    expect.serial = produced.run.serial;
    sim::check::CheckReport flash;
    sim::check::VolumeReport volume;
    std::string reason;
    ASSERT_TRUE(sim::check::CheckDriveVolume(produced.drive, expect, &flash, &volume, &reason))
        << reason;
    EXPECT_TRUE(flash.clean() && volume.clean())
        << sim::check::FormatReport(flash) << sim::check::FormatVolumeReport(volume);
    EXPECT_EQ(volume.sectors, produced.run.capacity);
  }

  platform::testing::TempFolder base_;
};

TEST_F(DieInterleaveRunTest, BanksOfOneDieMapTheFlashOneTableOverBothDiesMaps) {
  const Produced joined = Produce(0);
  ExpectClean(joined);
  const Produced apart = Produce(1);
  ExpectClean(apart);
  if (HasFailure()) return;
  // Mapping the first die alone would leave the banks half of the joined capacity.
  EXPECT_LT(apart.run.capacity, joined.run.capacity);
  EXPECT_LE(joined.run.capacity - apart.run.capacity,
            (kReserveBlocks + kKeptBlocks) * kBlockSectors)
      << "joined " << joined.run.capacity << ", apart " << apart.run.capacity;
}

}  // namespace
}  // namespace station_tools
