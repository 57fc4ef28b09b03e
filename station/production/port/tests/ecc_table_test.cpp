// The ECC level of the firmware's ECC table for a flash's page and spare sizes.
#include "station/port/ecc_table.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/storage_io.h"
#include "sim/device_choices.h"
#include "station/port/mp_device.h"
#include "volume_test_support.h"
#include "worker_test_support.h"

namespace station::port {
namespace {

using Entry = std::array<uint8_t, 4>;
using Table = std::array<uint8_t, kEccTableSize>;

Table MakeTable(const std::vector<Entry>& entries, uint8_t count) {
  Table table{};
  table[kEccTableCount] = count;
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t b = 0; b < 4; ++b) table[kEccTableEntries + i * 4 + b] = entries[i][b];
  }
  return table;
}
Table MakeTable(const std::vector<Entry>& entries) {
  return MakeTable(entries, static_cast<uint8_t>(entries.size()));
}

const std::vector<Entry> kModes = {{1, 0, 8, 8}, {2, 24, 42, 2}, {2, 40, 74, 2}, {2, 72, 126, 2}};

TEST(EccTableTest, TheStrongestModeTheSpareHoldsGivesTheLevel) {
  struct Case {
    const char* name;
    Table table;
    EccFlash flash;
    uint8_t current;
    uint8_t level;
  };
  // 16 ECC sectors of 1 KiB per page: (1216 - 16) / 16 = 75 spare bytes each; with cell variant 1
  // or 2 the spare loses 48: (1168 - 16) / 16 = 72.
  const Case cases[] = {
      {"16 KiB page", MakeTable(kModes), {16384, 1216, 0}, 0, 40},
      {"cell variant 1", MakeTable(kModes), {16384, 1216, 1}, 0, 24},
      {"cell variant 2", MakeTable(kModes), {16384, 1216, 2}, 0, 24},
      {"cell variant 3 keeps its spare", MakeTable(kModes), {16384, 1216, 3}, 0, 40},
      {"exactly enough spare", MakeTable({{2, 60, 75, 2}}), {16384, 1216, 0}, 0, 60},
      {"the last reserve counts",
       MakeTable({{1, 0, 100, 100}, {1, 0, 8, 8}, {2, 40, 74, 2}}),
       {16384, 1216, 0},
       0,
       40},
      {"no mode fits", MakeTable({{2, 72, 126, 2}}), {16384, 1216, 0}, 9, 0},
      {"no mode at all", MakeTable({{1, 0, 8, 8}}), {16384, 1216, 0}, 9, 0},
      {"no page size: kept", MakeTable(kModes), {0, 1216, 0}, 9, 9},
      {"no spare size: kept", MakeTable(kModes), {16384, 0, 0}, 9, 9},
      // A mode of sector 0, or of a sector larger than the page, would divide by zero: skipped.
      {"sector 0 skipped", MakeTable({{2, 24, 42, 2}, {2, 99, 1, 0}}), {16384, 1216, 0}, 0, 24},
      {"sector above the page skipped",
       MakeTable({{2, 24, 42, 2}, {2, 99, 1, 64}}),
       {16384, 1216, 0},
       0,
       24},
      // A count past what the table holds reads the 127 entries that fit, the last one included.
      {"count 200 reads 127",
       [] {
         std::vector<Entry> entries(127, Entry{0, 0, 0, 0});
         entries[126] = {2, 60, 1, 2};
         return MakeTable(entries, 200);
       }(),
       {16384, 1216, 0},
       0,
       60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EccLevelOfTable(c.table, c.flash, c.current), c.level) << c.name;
  }
}

class EccTableSimTest : public testing::VolumeTest {};

// The drive's own table, read with NAND function 15 from its execute firmware: a page of 8 KiB
// with 1 KiB of spare and 16 bytes reserved holds (1024 - 16) / 8 = 126 bytes per ECC sector.
TEST_F(EccTableSimTest, TheDriveAnswersItsTable) {
  sim::DriveConfig config = testing::WorkerDrive();
  config.trace = false;
  config.initial_state = sim::ControllerState::kExecuteFirmware;
  const std::string folder = CreateDrive(config);
  CMPDevice device;
  CPortRecord record;
  record.device_path = "sim:" + folder;
  device.SetPortRecord(&record);
  testing::WorkerInputs in = testing::MakeWorkerInputs();
  device.SetFlashInfo(&in.flash);
  uint8_t level = 0;
  ASSERT_TRUE(device.ReadEccTable(&level));
  EXPECT_EQ(level, 72);

  // A drive without the NAND module (in its boot code) cannot answer: the step fails, the level
  // stays.
  sim::DriveConfig boot_code = testing::BootedDrive(1024);
  boot_code.initial_state = sim::ControllerState::kBootCode;
  const std::string boot = CreateDrive(boot_code);
  record.device_path = "sim:" + boot;
  device.SetPortRecord(&record);
  level = 5;
  EXPECT_FALSE(device.ReadEccTable(&level));
  EXPECT_EQ(level, 5);
  record.device_path = "sim:" + NewFolder() + "/none";
  device.SetPortRecord(&record);
  EXPECT_FALSE(device.ReadEccTable(&level));
}

}  // namespace
}  // namespace station::port
