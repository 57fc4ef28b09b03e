// Hub and host controller handles on a simulated station: the hub queries and descriptor
// requests that reach the drives on the hub's ports.
#include <gtest/gtest.h>

#include "platform/device_open.h"
#include "platform/error_codes.h"
#include "platform/hub_request.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"
#include "sim/device_choices.h"
#include "sim/station.h"
#include "sim/testing/flow_test.h"

namespace platform {
namespace {

using testing::TempFolder;

// One controller, a 4-port hub on its root hub's port 1, drives on the hub's ports 1 and 2.
class SimStationHubTest : public sim::testing::FlowTest {
 protected:
  // Builds the station on disk first, then opens its topology and puts it in place for the
  // platform's device paths. With two drives on a 4-port hub, ports 3 and 4 stay empty, which the
  // port tests rely on.
  void SetUp() override {
    sim::StationLayout layout;
    layout.hubs = 1;
    layout.ports = 4;
    layout.drives = 2;
    std::string reason;
    ASSERT_TRUE(sim::CreateStationLayout(station_.path(), layout, &reason)) << reason;
    WatchStation(station_.path());
    topology_ = OpenUsbTopology("sim:" + station_.path());
    ASSERT_NE(topology_, nullptr);
    scope_ = std::make_unique<ScopedUsbTopology>(*topology_);
  }
  void CloseDrives() override {
    for (HANDLE handle : handles_) CloseDrive(handle);
  }
  HANDLE Open(const std::string& path) {
    HANDLE handle = OpenDevice(path.c_str());
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }
  // The hub on port 1 of the first controller's root hub.
  HANDLE OpenHub() {
    // Goes down by names: the controller gives the root hub's name, and the root hub gives the
    // name of the hub on its port 1. The names come without the device prefix, so it is added
    // before each open. The first step that fails gives null, and handles opened on the way stay
    // recorded for CloseDrives.
    std::string root_name;
    HANDLE controller = Open("\\\\.\\HCD0");
    if (controller == nullptr || !GetRootHubName(controller, root_name)) return nullptr;
    HANDLE root = Open("\\\\.\\" + root_name);
    std::string hub_name;
    if (root == nullptr || !GetNodeConnectionName(root, 1, hub_name)) return nullptr;
    return Open("\\\\.\\" + hub_name);
  }

  TempFolder station_;
  std::unique_ptr<UsbTopology> topology_;
  // Made from *topology_ and declared after it, so it is destroyed first.
  std::unique_ptr<ScopedUsbTopology> scope_;
  std::vector<HANDLE> handles_;
};

TEST_F(SimStationHubTest, TheQueriesWalkFromTheControllerToTheDrives) {
  HANDLE controller = Open("\\\\.\\HCD0");
  ASSERT_NE(controller, nullptr);
  std::string root_name;
  ASSERT_TRUE(GetRootHubName(controller, root_name));
  EXPECT_NE(root_name.find("ROOT_HUB20"), std::string::npos) << root_name;
  // A backward search from position 0 can match only at the start, so this checks that the name
  // begins with "USB#".
  EXPECT_NE(root_name.rfind("USB#", 0), std::string::npos) << root_name;

  HANDLE root = Open("\\\\.\\" + root_name);
  ASSERT_NE(root, nullptr);
  UsbNodeInformation node;
  ASSERT_TRUE(GetNodeInformation(root, node));
  EXPECT_EQ(node.bytes[0], 0);  // a hub
  // The hub descriptor starts at byte 4. It has 7 fixed bytes and two port bitmaps, which take one
  // byte each for a hub this small: 7 + 2 = 9.
  EXPECT_EQ(node.bytes[4], 9);  // descriptor length for up to 7 ports
  EXPECT_EQ(node.bytes[5], 0x29);
  EXPECT_EQ(node.number_of_ports(), 4);

  UsbNodeConnectionInformation on_port;
  ASSERT_TRUE(GetNodeConnectionInformation(root, 1, on_port));
  EXPECT_EQ(on_port.connection_index(), 1u);
  EXPECT_TRUE(on_port.device_is_hub());
  EXPECT_EQ(on_port.connection_status(), UsbNodeConnectionInformation::kDeviceConnected);
  EXPECT_EQ(on_port.device_descriptor().vendor_id(), sim::choice::kStationVendorId);
  // Device class 9 is the USB class for hubs.
  EXPECT_EQ(on_port.device_descriptor().device_class(), 9);
  ASSERT_TRUE(GetNodeConnectionInformation(root, 2, on_port));
  // Asking about an empty port succeeds; the status says that nothing is connected, and the index
  // still gives the port asked for.
  EXPECT_EQ(on_port.connection_status(), UsbNodeConnectionInformation::kNoDeviceConnected);
  EXPECT_EQ(on_port.connection_index(), 2u);

  HANDLE hub = OpenHub();
  ASSERT_NE(hub, nullptr);
  ASSERT_TRUE(GetNodeConnectionInformation(hub, 2, on_port));
  EXPECT_FALSE(on_port.device_is_hub());
  EXPECT_EQ(on_port.device_descriptor().product_id(), sim::choice::kStationDriveProductId);
  std::string key;
  ASSERT_TRUE(GetNodeConnectionDriverKeyName(hub, 2, key));
  EXPECT_EQ(key.front(), '{');
  // A drive is no hub: it has no hub name.
  std::string name;
  // Cleared first, so the error checked below comes from this query.
  SetLastError(error::kSuccess);
  EXPECT_FALSE(GetNodeConnectionName(hub, 2, name));
  EXPECT_EQ(GetLastError(), error::kInvalidParameter);
}

TEST_F(SimStationHubTest, PortsWithoutADriveOrOutsideTheHubFail) {
  HANDLE hub = OpenHub();
  ASSERT_NE(hub, nullptr);
  struct Case {
    uint32_t port;
    uint32_t error;
  };
  // Ports count from 1 to 4. Port 3 exists but is empty, so no device is connected; 0 and 5 are no
  // ports of this hub, so the parameter is invalid.
  for (Case c : {Case{3, error::kDeviceNotConnected}, Case{0, error::kInvalidParameter},
                 Case{5, error::kInvalidParameter}}) {
    UsbDescriptorRequest request;
    request.set_connection_index(c.port);
    request.set_request_type(kUsbRequestTypeStandardIn);
    request.set_request(kUsbGetDescriptor);
    // Descriptor type 3 (string) in the high byte and index 0 in the low one: an ordinary request,
    // so the port alone decides the error.
    request.set_value(0x0300);
    request.set_length(4);
    SetLastError(error::kSuccess);
    EXPECT_FALSE(GetDescriptorFromNodeConnection(hub, request)) << c.port;
    EXPECT_EQ(GetLastError(), c.error) << c.port;
  }
  SetLastError(error::kSuccess);
  // The station has one controller, HCD0, so the next number finds nothing.
  EXPECT_EQ(Open("\\\\.\\HCD1"), nullptr);
  EXPECT_EQ(GetLastError(), error::kFileNotFound);
  EXPECT_EQ(Open("\\\\.\\USB#NO_SUCH_HUB"), nullptr);
}

TEST_F(SimStationHubTest, ADescriptorRequestReachesTheDriveOnThePort) {
  HANDLE hub = OpenHub();
  ASSERT_NE(hub, nullptr);
  UsbDescriptorRequest request;
  request.set_connection_index(1);
  request.set_request_type(kUsbRequestTypeStandardIn);
  request.set_request(kUsbGetDescriptor);
  // String descriptor 1, in the language 0x0409, US English. The 255 bytes asked for are an upper
  // limit; the drive returns as many as the string has.
  request.set_value(0x0301);
  request.set_index(0x0409);
  request.set_length(255);
  uint32_t returned = 0;
  ASSERT_TRUE(GetDescriptorFromNodeConnection(hub, request, &returned));
  // Two header bytes, then 8 characters of two bytes each: 18 in all.
  ASSERT_EQ(returned, 2u + 2 * 8);
  std::string text;
  // Starts after the header and keeps the low byte of each UTF-16 character, which is enough for
  // plain ASCII text.
  for (uint32_t i = 2; i < returned; i += 2) text.push_back(static_cast<char>(request.data()[i]));
  EXPECT_EQ(text, "Kestrova");

  // A request the drive stalls fails as a device that does not function.
  request.set_value(0x0309);
  SetLastError(error::kSuccess);
  EXPECT_FALSE(GetDescriptorFromNodeConnection(hub, request, &returned));
  EXPECT_EQ(GetLastError(), error::kGenFailure);
  // The call before left 18 here; a failed request must set the count back to 0.
  EXPECT_EQ(returned, 0u);
}

}  // namespace
}  // namespace platform
