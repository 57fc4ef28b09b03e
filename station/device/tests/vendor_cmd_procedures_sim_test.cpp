#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/testing/fake_clock.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim_station_support.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"

// The composite procedures against a simulated drive running its execute firmware.
namespace station {
namespace {

class ProceduresOnSimulatedDrive : public ::testing::Test {
 protected:
  static sim::DriveConfig Config() {
    sim::DriveConfig config;
    config.initial_state = sim::ControllerState::kExecuteFirmware;
    config.flash.channels = 2;
    config.flash.chip_enables = 2;
    config.nand.busy_polls = 3;
    return config;
  }
  void SetUp() override {
    ASSERT_TRUE(transport_.Open(drive_.path().c_str()));
    device_.Init(&transport_);
    ASSERT_TRUE(device_.RefreshModules());
  }

  platform::testing::InstalledFakeClock clock_;
  testing::SimDrive drive_{Config()};
  CDriveTransport transport_;
  CVendorCmdDevice device_;
};

std::string HexOf(const uint8_t* bytes, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02X", bytes[i]);
    text += hex;
  }
  return text;
}

TEST_F(ProceduresOnSimulatedDrive, ReadsTheIdTableAndMapsTheChipEnables) {
  std::vector<uint8_t> table;
  ASSERT_TRUE(device_.ReadIdBuffer(&table));
  EXPECT_EQ(table[0], 2);
  EXPECT_EQ(table[1], 4);
  EXPECT_EQ(table[2], 16);

  std::string reference;
  ASSERT_TRUE(CVendorCmdDevice::FindReferenceId(&table, &reference));
  EXPECT_EQ(reference, HexOf(sim::choice::kNandChipId.data(), 16));
  std::string id;
  ASSERT_TRUE(CVendorCmdDevice::FormatChipId(&table, 1, 2, &id));
  EXPECT_EQ(id, std::string(32, '0'));

  // Chips at chip enables 0 and 1 of each channel: both maps are the identity.
  for (uint8_t channel : {0, 1}) {
    ChipEnableMap map{};
    ASSERT_TRUE(CVendorCmdDevice::BuildChipEnableMap(&table, channel, &map));
    EXPECT_EQ(map, (ChipEnableMap{0x10, 0x32, 0x54, 0x76}));
    ASSERT_TRUE(CVendorCmdDevice::BuildChannelChipEnableMap(&table, channel, &map));
    EXPECT_EQ(map, (ChipEnableMap{0x10, 0x32, 0x54, 0x76}));
  }
}

// A reset is a long operation: the flash answers busy for three polls, then ready.
TEST_F(ProceduresOnSimulatedDrive, WaitsOutALongOperation) {
  ASSERT_TRUE(device_.WaitNandReady(1.0f));
  ASSERT_TRUE(device_.NandFn7Command(0, 0, 0));
  const size_t before = clock_->sleeps().size();
  ASSERT_TRUE(device_.WaitNandReady(1.0f));
  const std::vector<uint32_t> sleeps(clock_->sleeps().begin() + static_cast<long>(before),
                                     clock_->sleeps().end());
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{10, 100, 100, 100}));

  // Too short a wait for the same: the time runs out before the flash is ready.
  ASSERT_TRUE(device_.NandFn7Command(0, 0, 0));
  EXPECT_FALSE(device_.WaitNandReady(0.25f));
}

}  // namespace
}  // namespace station
