#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sim/drive_config.h"
#include "sim_station_support.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"

namespace station {
namespace {

// A simulated drive in its boot code, opened by path as the station opens one.
class VendorCmdOnSimulatedDrive : public ::testing::Test {
 protected:
  static sim::DriveConfig Config() {
    sim::DriveConfig config;
    config.id = {0x5A, 0x01, 0x02, 0x03};
    config.firmware_on_flash = true;
    config.nftl_version = {0x01, 0x02, 0x03, 0x04};
    return config;
  }
  void SetUp() override {
    ASSERT_TRUE(transport_.Open(drive_.path().c_str()));
    device_.Init(&transport_);
  }

  sim::DriveConfig config_ = Config();
  testing::SimDrive drive_{config_};
  CDriveTransport transport_;
  CVendorCmdDevice device_;
};

TEST_F(VendorCmdOnSimulatedDrive, LearnsTheBootCodeModulesAndTheMakerText) {
  ASSERT_TRUE(device_.RefreshModules());
  EXPECT_EQ(device_.FindModule("INQU"), 0);
  EXPECT_EQ(device_.FindModule("EXEC"), 1);
  EXPECT_EQ(device_.FindModule("TEPF"), 2);
  EXPECT_EQ(device_.FindModule("NFTL"), -1);
  EXPECT_EQ(device_.inquiry_status(), 0x5A);

  // The port manager reads the list into its own text to look for the maker.
  std::string text;
  uint8_t status = 0;
  ASSERT_TRUE(device_.ReadModuleList(&text, &status));
  EXPECT_EQ(text.find("Kestrova"), 12u);
  EXPECT_EQ(status, 0x5A);
}

// The simulator checks the index and tag of every block: the switch only reaches the TEPF module at
// the index the drive listed, and the booted firmware's list replaces the boot code's.
TEST_F(VendorCmdOnSimulatedDrive, SwitchesToTheFlashFirmwareAndReadsItsVersion) {
  ASSERT_TRUE(device_.RefreshModules());
  ASSERT_TRUE(device_.TepfCommand(1));
  ASSERT_TRUE(device_.RefreshModules());
  EXPECT_EQ(device_.FindModule("TEPF"), 3) << "after the booted firmware's own modules";
  EXPECT_EQ(device_.FindModule("EXEC"), -1);
  EXPECT_EQ(device_.FindModule("NFTL"), 1);
  std::array<uint8_t, 4> version{};
  ASSERT_TRUE(device_.NftlFnFERead(version.data(), 4));
  EXPECT_EQ(version, config_.nftl_version);
}

}  // namespace
}  // namespace station
