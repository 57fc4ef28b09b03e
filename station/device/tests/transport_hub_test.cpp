// The hub queries and the hub descriptor tunnel on a simulated station: a controller whose root
// hub has a 4-port hub on port 1, with drives on the hub's ports 1 and 2.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/testing/fake_clock.h"
#include "platform/usb_topology.h"
#include "sim/drive_config.h"
#include "sim/module_image.h"
#include "sim/station.h"
#include "sim_station_support.h"
#include "station/device/drive_transport.h"
#include "vendor_cmd_test_support.h"

namespace station {
namespace {

using Block = testing::Cdb;
using testing::VendorCdb;

constexpr uint32_t kInquiryLength = 262;

// The module list and maker text of an inquiry reply, from byte 6 to the first zero.
std::string ModuleListText(const std::vector<uint8_t>& reply) {
  auto end = std::find(reply.begin() + 6, reply.end(), uint8_t{0});
  return std::string(reply.begin() + 6, end);
}

class HubTransportTest : public ::testing::Test {
 protected:
  // The path of the hub on the root hub's port 1, found the way the port manager walks.
  std::string HubPath() {
    CDriveTransport controller;
    std::string root_path;
    if (!controller.OpenHostController(0) || !controller.GetRootHubPath(&root_path)) return {};
    CDriveTransport root;
    std::string hub_path;
    if (!root.Open(root_path.c_str()) || !root.GetExternalHubPath(1, &hub_path)) return {};
    return hub_path;
  }

  std::string DriveFolder(int number) {
    return station_.DriveFolder("drives/drive0" + std::to_string(number));
  }

  // Makes a station drive answer each tunnel request busy `busy` times first.
  void SetTunnelBusy(int number, uint32_t busy) {
    sim::DriveConfig config;
    std::string reason;
    ASSERT_TRUE(sim::LoadDriveConfig(DriveFolder(number), &config, &reason)) << reason;
    config.tunnel_busy = busy;
    std::filesystem::remove_all(DriveFolder(number));
    ASSERT_TRUE(sim::CreateDrive(DriveFolder(number), config, &reason)) << reason;
  }

  std::vector<uint8_t> Inquire(CDriveTransport& transport, bool* sent) {
    Block block = VendorCdb(0, 0, "INQU");
    platform::PutBe16(&block[8], kInquiryLength);
    std::vector<uint8_t> reply(kInquiryLength, 0);
    *sent = transport.SendDataIn(block.data(), reply.data(), kInquiryLength);
    return reply;
  }

  platform::testing::InstalledFakeClock clock_;
  testing::SimStation station_{sim::StationLayout{1, 4, 2}};
};

TEST_F(HubTransportTest, TheHubQueriesWalkFromTheControllerToTheDrive) {
  CDriveTransport controller;
  ASSERT_TRUE(controller.OpenHostController(0));
  std::string root_name;
  std::string root_path;
  ASSERT_TRUE(controller.GetRootHubName(&root_name));
  ASSERT_TRUE(controller.GetRootHubPath(&root_path));
  EXPECT_EQ(root_path, "\\\\.\\" + root_name);

  CDriveTransport root;
  ASSERT_TRUE(root.Open(root_path.c_str()));
  platform::UsbNodeInformation node;
  ASSERT_TRUE(root.GetNodeInformation(&node));
  EXPECT_EQ(node.number_of_ports(), 4);
  platform::UsbNodeConnectionInformation connection;
  ASSERT_TRUE(root.GetConnectionInformation(1, &connection));
  EXPECT_TRUE(connection.device_is_hub());
  EXPECT_FALSE(root.GetNodeInformation(nullptr));

  std::string hub_path = HubPath();
  ASSERT_FALSE(hub_path.empty());
  CDriveTransport hub;
  ASSERT_TRUE(hub.Open(hub_path.c_str()));
  std::string key;
  ASSERT_TRUE(hub.GetDriverKeyName(1, &key));
  EXPECT_FALSE(key.empty());
  // Port 3 is empty, and a drive is no hub.
  EXPECT_FALSE(hub.GetDriverKeyName(3, &key));
  EXPECT_FALSE(hub.GetExternalHubName(1, &key));

  std::string text;
  ASSERT_TRUE(hub.GetStringDescriptor(1, 1, &text));
  EXPECT_EQ(text, "Kestrova");
  ASSERT_TRUE(hub.GetStringDescriptor(2, 2, &text));
  EXPECT_EQ(text, "ZE260");
  EXPECT_FALSE(hub.GetStringDescriptor(1, 7, &text));
  EXPECT_FALSE(hub.GetStringDescriptor(3, 1, &text));
  // A host controller has no ports to ask.
  EXPECT_FALSE(controller.GetStringDescriptor(1, 1, &text));
}

TEST_F(HubTransportTest, AnInquiryThroughTheTunnelMatchesThePassThrough) {
  CDriveTransport direct;
  ASSERT_TRUE(direct.Open(("sim:" + DriveFolder(2)).c_str()));
  bool sent = false;
  std::vector<uint8_t> expected = Inquire(direct, &sent);
  ASSERT_TRUE(sent);

  CDriveTransport tunnel;
  ASSERT_TRUE(tunnel.OpenOnHubPort(HubPath().c_str(), 2));
  ASSERT_EQ(tunnel.Route(), TransportRoute::kHubDescriptorTunnel);
  std::vector<uint8_t> reply = Inquire(tunnel, &sent);
  ASSERT_TRUE(sent);
  EXPECT_EQ(reply, expected);
  EXPECT_NE(ModuleListText(reply).find("Kestrova"), std::string::npos) << ModuleListText(reply);
}

TEST_F(HubTransportTest, AModuleDownloadedThroughTheTunnelStarts) {
  std::vector<uint8_t> image;
  std::string reason;
  ASSERT_TRUE(sim::MakeModuleImage({"INQU", "SRTX"}, 1, 512, &image, &reason)) << reason;
  CDriveTransport tunnel;
  ASSERT_TRUE(tunnel.OpenOnHubPort(HubPath().c_str(), 1));
  // The switch goes first, as the hosts send it; a command without data still hands the tunnel
  // a buffer.
  Block start = VendorCdb(2, 0, "TEPF");
  uint8_t unused = 0;
  ASSERT_TRUE(tunnel.SendDataIn(start.data(), &unused, 0));
  Block exec = VendorCdb(1, 0, "EXEC");
  platform::PutBe32(&exec[6], 512);
  ASSERT_TRUE(tunnel.SendDataOut(exec.data(), image.data(), 512));
  // The controller starts a downloaded module at once.
  bool sent = false;
  std::vector<uint8_t> reply = Inquire(tunnel, &sent);
  ASSERT_TRUE(sent);
  EXPECT_EQ(ModuleListText(reply).substr(0, 8), "INQUSRTX");
}

TEST_F(HubTransportTest, ARefusedCommandFailsOnTheTunnel) {
  // No firmware module is called ABCD.
  station_.ExpectRefusals(DriveFolder(1), "ABCD/0", 1);
  CDriveTransport tunnel;
  ASSERT_TRUE(tunnel.OpenOnHubPort(HubPath().c_str(), 1));
  Block unknown = VendorCdb(5, 0, "ABCD");
  std::vector<uint8_t> reply(16);
  EXPECT_FALSE(tunnel.SendDataIn(unknown.data(), reply.data(), 16));
  // The next command is not disturbed.
  bool sent = false;
  Inquire(tunnel, &sent);
  EXPECT_TRUE(sent);
}

TEST_F(HubTransportTest, ABusyDriveIsWaitedOutUpToFiftyTimesPerRequest) {
  SetTunnelBusy(1, 3);
  SetTunnelBusy(2, 50);
  CDriveTransport tunnel;
  std::string hub_path = HubPath();
  ASSERT_TRUE(tunnel.OpenOnHubPort(hub_path.c_str(), 1));
  bool sent = false;
  Inquire(tunnel, &sent);
  EXPECT_TRUE(sent);
  // Seven command pairs wait out three busy replies each; pair 7 and the read go once.
  EXPECT_EQ(clock_->sleeps().size(), 7u * 3);

  ASSERT_TRUE(tunnel.OpenOnHubPort(hub_path.c_str(), 2));
  Inquire(tunnel, &sent);
  EXPECT_FALSE(sent);
  EXPECT_EQ(clock_->total_slept(), 7u * 3 * 100 + 50 * 100);
}

}  // namespace
}  // namespace station
