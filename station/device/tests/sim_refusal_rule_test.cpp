// The refusal rule of the flow tests: it must fail a test whose drive refused what the test did
// not declare, or did not refuse what it declared.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "sim_station_support.h"
#include "station/device/drive_transport.h"
#include "vendor_cmd_test_support.h"

namespace station {
namespace {

// Sends a block to a module the drive does not have: the drive refuses it as "ABCD/0".
void SendUnknownCommand(const std::string& path, int times) {
  CDriveTransport transport;
  ASSERT_TRUE(transport.Open(path.c_str()));
  const testing::Cdb block = testing::VendorCdb(5, 0, "ABCD");
  std::array<uint8_t, 16> reply{};
  for (int i = 0; i < times; ++i) {
    // The request goes through; the drive's CHECK CONDITION is kept in the transport.
    EXPECT_TRUE(transport.SendDataIn(block.data(), reply.data(), reply.size()));
  }
}

TEST(SimRefusalRuleTest, AnUndeclaredRefusalFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        testing::SimDrive drive;
        SendUnknownCommand(drive.path(), 1);
      },
      "ABCD/0: refused 1 time(s), declared 0");
}

TEST(SimRefusalRuleTest, ADeclaredRefusalMustHappenAsOftenAsDeclared) {
  EXPECT_NONFATAL_FAILURE(
      {
        testing::SimDrive drive;
        drive.ExpectRefusals("ABCD/0", 2);
        SendUnknownCommand(drive.path(), 1);
      },
      "ABCD/0: refused 1 time(s), declared 2");
  EXPECT_NONFATAL_FAILURE(
      {
        testing::SimDrive drive;
        drive.ExpectRefusals("NAND/10", 1);
      },
      "NAND/10: refused 0 time(s), declared 1");
}

TEST(SimRefusalRuleTest, DeclaredRefusalsPass) {
  testing::SimDrive drive;
  drive.ExpectRefusals("ABCD/0", 3);
  SendUnknownCommand(drive.path(), 3);
}

// Plugs a new drive into port 2 of the station's hub and sends it a command it refuses.
void PlugAndSendUnknownCommand(const testing::SimStation& station) {
  std::string reason;
  ASSERT_TRUE(sim::PlugDrive(station.path(), "hub1", 2, &reason)) << reason;
  std::string folder;
  ASSERT_TRUE(sim::DriveFolderOnPort(station.path(), "hub1", 2, &folder, &reason)) << reason;
  CDriveTransport transport;
  ASSERT_TRUE(transport.Open(("sim:" + folder).c_str()));
  const testing::Cdb block = testing::VendorCdb(5, 0, "ABCD");
  std::array<uint8_t, 16> reply{};
  EXPECT_TRUE(transport.SendDataIn(block.data(), reply.data(), reply.size()));
}

TEST(SimRefusalRuleTest, ADrivePluggedInDuringTheTestIsWatchedToo) {
  EXPECT_NONFATAL_FAILURE(
      {
        testing::SimStation station(sim::StationLayout{1, 4, 0});
        PlugAndSendUnknownCommand(station);
      },
      "ABCD/0: refused 1 time(s), declared 0");
}

}  // namespace
}  // namespace station
