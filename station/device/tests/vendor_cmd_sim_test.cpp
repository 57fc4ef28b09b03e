#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"

namespace station {
namespace {

using platform::testing::TempFolder;

// A simulated drive in its boot code, opened by path as the station opens one.
class VendorCmdOnSimulatedDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.id = {0x5A, 0x01, 0x02, 0x03};
    config_.firmware_on_flash = true;
    config_.nftl_version = {0x01, 0x02, 0x03, 0x04};
    std::string reason;
    ASSERT_TRUE(sim::CreateDrive(folder_.File("drive"), config_, &reason)) << reason;
    ASSERT_TRUE(transport_.Open(("sim:" + folder_.File("drive")).c_str()));
    device_.Init(&transport_);
  }

  TempFolder folder_;
  sim::DriveConfig config_;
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
  EXPECT_EQ(device_.FindModule("TEPF"), -1);
  EXPECT_EQ(device_.FindModule("NFTL"), 1);
  std::array<uint8_t, 4> version{};
  ASSERT_TRUE(device_.NftlFnFERead(version.data(), 4));
  EXPECT_EQ(version, config_.nftl_version);
}

}  // namespace
}  // namespace station
