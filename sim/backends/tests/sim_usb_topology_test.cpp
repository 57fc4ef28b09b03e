/*
 * Builds a simulated station in a temporary folder, opens a USB topology on it and checks the
 * device tree that comes out. The tests change the station either through the topology (restart,
 * eject, enable) or directly in its folder, then take a new snapshot or load the saved state to
 * see the effect. A snapshot does not follow later changes, so node ids, not node pointers, link
 * one snapshot to the next. The last two tests need no shared station: they check how the text
 * given to the opener selects a backend, and how a scope replaces the current topology and puts it
 * back.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/station.h"
#include "sim/testing/flow_test.h"

namespace platform {
namespace {

using testing::TempFolder;

// Looks for the name between two ampersands, so "HUB1" finds "5&HUB1&0" but not the hub named
// "HUB1-USB2". The match is case-sensitive: the tree has names in capitals, while the station
// functions take "hub1". The result points into the tree and is null if no hub matches.
const DeviceNode* HubNamed(const DeviceTree& tree, const std::string& name) {
  for (const DeviceNode* hub : tree.Members(DeviceClass::kHub)) {
    if (hub->instance_id.find("&" + name + "&") != std::string::npos) return hub;
  }
  return nullptr;
}

// Ports count from 1 and the vector from 0, so port 2 is ports[1]; callers must not pass port 0. A
// missing hub or a port past the last one gives null, so a failed HubNamed can be passed straight
// in.
const DeviceNode* DeviceOnPort(const DeviceTree& tree, const DeviceNode* hub, uint32_t port) {
  return hub == nullptr || port > hub->ports.size() ? nullptr
                                                    : tree.Find(hub->ports[port - 1].device);
}

// The zero timeout makes poll return at once, so this tells whether the handle is readable now,
// without waiting or consuming anything.
bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1;
}

// "simdrive station create --hubs 2 --ports 4 --drives 5 --usb3".
class SimTopologyTest : public sim::testing::FlowTest {
 protected:
  // The layout has to be written before the topology is opened, because opening a folder without a
  // station file is refused. Five drives on four-port hubs put drives 1 to 4 on the first hub and
  // drive 5 on port 1 of the second.
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(sim::CreateStationLayout(folder_.path(), {2, 4, 5, "ZE260", true}, &reason))
        << reason;
    WatchStation(folder_.path());
    topology_ = OpenUsbTopology("sim:" + folder_.path());
    ASSERT_NE(topology_, nullptr);
  }

  // The tree is returned by value. Callers keep it in a variable for as long as they use node
  // pointers taken from it.
  DeviceTree Snapshot() {
    DeviceTree tree;
    EXPECT_TRUE(topology_->Snapshot(tree));
    return tree;
  }

  // Disk paths in the tree are compared as text, so the folder is made absolute and normalised to
  // give the same spelling.
  std::string DriveFolder(const std::string& name) const {
    return (std::filesystem::absolute(folder_.path()) / "drives" / name).lexically_normal();
  }

  // Declared before the topology so that it is destroyed after it: the folder outlives the object
  // opened on it.
  TempFolder folder_;
  std::unique_ptr<UsbTopology> topology_;
};

TEST_F(SimTopologyTest, TheStationIsATreeOfControllerRootHubHubsAndDrives) {
  DeviceTree tree = Snapshot();
  ASSERT_EQ(tree.Members(DeviceClass::kHostController).size(), 1u);
  const DeviceNode* root_hub = HubNamed(tree, "HC1");
  ASSERT_NE(root_hub, nullptr);
  EXPECT_EQ(root_hub->kind, NodeKind::kRootHub);
  EXPECT_EQ(root_hub->instance_id, "USB\\ROOT_HUB30\\4&HC1&0");
  EXPECT_EQ(root_hub->ports.size(), 8u);
  // Both lanes of socket 1: the USB 2.0 half on port 1, the USB 3.0 half on port 5.
  const DeviceNode* usb2 = DeviceOnPort(tree, root_hub, 1);
  // The root hub's eight ports are four sockets with two lanes each: socket n is port n for USB
  // 2.0 and port n + 4 for USB 3.0.
  const DeviceNode* usb3 = DeviceOnPort(tree, root_hub, 5);
  ASSERT_NE(usb2, nullptr);
  ASSERT_NE(usb3, nullptr);
  EXPECT_EQ(usb2, HubNamed(tree, "HUB1-USB2"));
  EXPECT_EQ(usb3, HubNamed(tree, "HUB1"));
  EXPECT_EQ(usb3->instance_id, "USB\\VID_5E1A&PID_0304\\5&HUB1&0");
  EXPECT_EQ(usb3->InterfacePath(DeviceClass::kHub),
            "\\\\.\\USB#VID_5E1A&PID_0304#5&HUB1&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  EXPECT_EQ(usb3->descriptor.bcd_usb(), 0x0300);
  EXPECT_EQ(usb2->descriptor.bcd_usb(), 0x0200);
  EXPECT_EQ(usb3->descriptor.device_class(), UsbDeviceDescriptor::kHubClass);
  EXPECT_EQ(usb3->address, 5u);

  const DeviceNode* drive = DeviceOnPort(tree, usb3, 2);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->kind, NodeKind::kUsbDevice);
  EXPECT_EQ(drive->instance_id, "USB\\VID_5E1A&PID_0260\\SIMD0002");
  EXPECT_EQ(drive->descriptor.bcd_usb(), 0x0300);
  EXPECT_EQ(drive->address, 2u);
  // A drive is two nodes, a USB device with one disk below it. Only the disk carries the "sim:"
  // path that opens the storage.
  ASSERT_EQ(drive->children.size(), 1u);
  const DeviceNode* disk = tree.Find(drive->children[0]);
  EXPECT_EQ(disk->kind, NodeKind::kDisk);
  EXPECT_EQ(disk->InterfacePath(DeviceClass::kDisk), "sim:" + DriveFolder("drive02"));
  EXPECT_EQ(disk->instance_id, "USBSTOR\\DISK&VEN_KESTROVA&PROD_ZE260\\SIMD0002&0");
  // The lookup starts from the hub's interface path and a port number and steps over the USB
  // device to the path of its disk.
  EXPECT_EQ(StoragePathOnHubPort(tree, usb3->InterfacePath(DeviceClass::kHub), 2),
            "sim:" + DriveFolder("drive02"));
  // Drive 5 is the first on the second hub; the USB 2.0 halves carry nothing.
  EXPECT_EQ(StoragePathOnHubPort(tree, HubNamed(tree, "HUB2")->InterfacePath(DeviceClass::kHub), 1),
            "sim:" + DriveFolder("drive05"));
  EXPECT_EQ(DeviceOnPort(tree, usb2, 1), nullptr);
}

TEST_F(SimTopologyTest, PeerPortsJoinTheLanesOfEachSocket) {
  DeviceTree tree = Snapshot();
  const DeviceNode* root_hub = HubNamed(tree, "HC1");
  const DeviceNode* usb2 = HubNamed(tree, "HUB1-USB2");
  const DeviceNode* usb3 = HubNamed(tree, "HUB1");
  // Fields in order: port number, attached device, peer hub, peer port. The root hub is its own
  // peer, so port 2 pairs with 6 and 7 with 3, while an external hub pairs equal port numbers on
  // its two halves. Empty ports have peers too.
  EXPECT_EQ(root_hub->ports[1], (HubPort{2, HubNamed(tree, "HUB2-USB2")->id, root_hub->id, 6}));
  EXPECT_EQ(root_hub->ports[6], (HubPort{7, kNoDevNode, root_hub->id, 3}));
  EXPECT_EQ(usb2->ports[3], (HubPort{4, kNoDevNode, usb3->id, 4}));
  EXPECT_EQ(usb3->ports[3].peer_hub, usb2->id);
}

TEST_F(SimTopologyTest, RestartOfAHubBringsItsDrivesBackInBootCode) {
  // Drive 1 runs its flash firmware in an open handle, drive 5 on the other hub too.
  for (const char* name : {"drive01", "drive05"}) {
    sim::DriveState state;
    ASSERT_TRUE(sim::LoadDriveState(DriveFolder(name), &state, nullptr));
    state.controller_state = sim::ControllerState::kBooted;
    ASSERT_TRUE(sim::SaveDriveState(DriveFolder(name), state, nullptr));
  }
  // Held open across the restart, so the test covers a drive that is in use when its hub restarts.
  std::shared_ptr<sim::Drive> open = sim::Drive::Open(DriveFolder("drive01"), nullptr);
  ASSERT_NE(open, nullptr);
  DeviceTree tree = Snapshot();
  ASSERT_TRUE(topology_->Restart(HubNamed(tree, "HUB1")->id));
  // Loads the state from the drive folder at each call, so it sees what the restart saved and not
  // an earlier copy.
  auto state_of = [&](const char* name) {
    sim::DriveState state;
    EXPECT_TRUE(sim::LoadDriveState(DriveFolder(name), &state, nullptr));
    return state.controller_state;
  };
  EXPECT_EQ(state_of("drive01"), sim::ControllerState::kBootCode);
  EXPECT_EQ(state_of("drive05"), sim::ControllerState::kBooted);

  // A storage unit restarts its own drive.
  const DeviceNode* drive5 = DeviceOnPort(tree, HubNamed(tree, "HUB2"), 1);
  ASSERT_TRUE(topology_->Restart(drive5->children[0]));
  EXPECT_EQ(state_of("drive05"), sim::ControllerState::kBootCode);
}

TEST_F(SimTopologyTest, EjectUnplugsTheDriveForGood) {
  DeviceTree tree = Snapshot();
  const DeviceNode* hub = HubNamed(tree, "HUB1");
  // Index 2 is port 3. The id is copied because it is used after the device has left the tree.
  const DevNode drive = hub->ports[2].device;
  // The request names the disk, yet the whole drive is unplugged: the station file and the hub
  // port both show it gone.
  ASSERT_TRUE(topology_->Eject(tree.Find(drive)->children[0]));
  sim::Station station;
  ASSERT_TRUE(sim::LoadStation(folder_.path(), &station, nullptr));
  EXPECT_FALSE(sim::FindStationDrive(station, "hub1", 3)->plugged);
  DeviceTree after = Snapshot();
  EXPECT_EQ(HubNamed(after, "HUB1")->ports[2].device, kNoDevNode);

  // Clears the error left by earlier calls, so the code checked next must have been set by the
  // refused request.
  SetLastError(error::kSuccess);
  EXPECT_FALSE(topology_->Eject(drive));
  EXPECT_EQ(GetLastError(), error::kDeviceNotConnected);
  EXPECT_FALSE(topology_->Reenumerate(drive));
  EXPECT_EQ(GetLastError(), error::kDeviceNotConnected);
  // A hub that is present is refused with a different code from a drive that is gone: not
  // supported, against not connected.
  EXPECT_FALSE(topology_->Eject(HubNamed(after, "HUB1")->id));
  EXPECT_EQ(GetLastError(), error::kNotSupported);
  EXPECT_TRUE(topology_->Reenumerate(after.root()));

  // Plugged in again, the drive is the same node.
  ASSERT_TRUE(sim::PlugDrive(folder_.path(), "hub1", 3, nullptr));
  // The id survives unplugging and plugging in, so a caller may keep it across snapshots.
  EXPECT_EQ(HubNamed(Snapshot(), "HUB1")->ports[2].device, drive);
}

TEST_F(SimTopologyTest, ADisabledHubStaysWithAProblemAndNothingBelowIt) {
  DeviceTree tree = Snapshot();
  // Only the id is kept, as it must still find the hub in later snapshots and enable it again.
  const DevNode hub = HubNamed(tree, "HUB1")->id;
  ASSERT_TRUE(topology_->SetEnabled(hub, false));
  DeviceTree disabled = Snapshot();
  const DeviceNode* node = disabled.Find(hub);
  ASSERT_NE(node, nullptr);
  // The hub has to stay in the tree with its port count, or nothing would be left to enable. Its
  // four drives disappear, which leaves one disk of five.
  EXPECT_EQ(node->problem, kProblemDisabled);
  EXPECT_TRUE(node->children.empty());
  EXPECT_EQ(node->ports.size(), 4u);
  EXPECT_EQ(disabled.Members(DeviceClass::kDisk).size(), 1u);  // drive 5 on hub 2

  ASSERT_TRUE(topology_->SetEnabled(hub, true));
  EXPECT_EQ(Snapshot().Members(DeviceClass::kDisk).size(), 5u);
  SetLastError(error::kSuccess);
  EXPECT_FALSE(topology_->SetEnabled(HubNamed(tree, "HC1")->id, false));
  EXPECT_EQ(GetLastError(), error::kNotSupported);
}

TEST_F(SimTopologyTest, WatchWakesOnAStationChangeAndReportsWhatCameAndWent) {
  DeviceTree tree = Snapshot();
  const DeviceNode* drive = DeviceOnPort(tree, HubNamed(tree, "HUB2"), 1);
  const DeviceNode* disk = tree.Find(drive->children[0]);
  std::unique_ptr<TopologyEvents> events = topology_->Watch();
  ASSERT_NE(events, nullptr);
  ASSERT_GE(events->WaitHandle(), 0);
  // A new watch starts with nothing pending: devices already present are not announced as
  // arrivals.
  EXPECT_FALSE(Readable(events->WaitHandle()));

  ASSERT_TRUE(sim::UnplugDrive(folder_.path(), "hub2", 1, nullptr));
  EXPECT_TRUE(Readable(events->WaitHandle()));
  // The order matters in this comparison: the USB device comes first, then its disk. The expected
  // ids and paths come from the snapshot taken before the unplugging, since the nodes are gone by
  // now.
  const std::vector<TopologyEvent> removed = {
      {TopologyChange::kRemoval, drive->id, NodeKind::kUsbDevice, drive->instance_id,
       drive->InterfacePath(DeviceClass::kUsbDevice)},
      {TopologyChange::kRemoval, disk->id, NodeKind::kDisk, disk->instance_id,
       "sim:" + DriveFolder("drive05")},
  };
  // Draining hands over the pending events and clears them, so the handle is no longer readable
  // and a second drain is empty.
  EXPECT_EQ(events->Drain(), removed);
  EXPECT_FALSE(Readable(events->WaitHandle()));
  EXPECT_TRUE(events->Drain().empty());

  ASSERT_TRUE(sim::PlugDrive(folder_.path(), "hub2", 1, nullptr));
  std::vector<TopologyEvent> arrived = events->Drain();
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_EQ(arrived[0],
            (TopologyEvent{TopologyChange::kArrival, drive->id, NodeKind::kUsbDevice,
                           drive->instance_id, drive->InterfacePath(DeviceClass::kUsbDevice)}));
  EXPECT_EQ(arrived[1].path, "sim:" + DriveFolder("drive05"));
}

TEST(UsbTopologyOpenTest, TheTextChoosesTheBackend) {
  TempFolder folder;
  // The folder must exist, so that the "sim:" case is refused for its missing station file and the
  // "sys:" case below can open it.
  std::filesystem::create_directories(folder.path());
  const std::pair<std::string, uint32_t> refused[] = {
      {"sim:" + folder.path(), error::kPathNotFound},  // no station.ini
      {"sys:" + folder.path() + "/none", error::kPathNotFound},
      {"usb:/sys", error::kInvalidParameter},
      {"", error::kInvalidParameter},
  };
  for (const auto& [where, code] : refused) {
    // Reset for each case, so a code left by the previous refusal cannot satisfy the check.
    SetLastError(error::kSuccess);
    EXPECT_EQ(OpenUsbTopology(where), nullptr) << where;
    EXPECT_EQ(GetLastError(), code) << where;
  }
  std::unique_ptr<UsbTopology> sys = OpenUsbTopology("sys:" + folder.path());
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->Where(), "sys:" + folder.path());
}

TEST(UsbTopologyOpenTest, AScopedTopologyIsCurrentWhileItLasts) {
  TempFolder folder;
  ASSERT_TRUE(sim::CreateStationLayout(folder.path(), {1, 4, 1, "ZE260", false}, nullptr));
  std::unique_ptr<UsbTopology> station = OpenUsbTopology("sim:" + folder.path());
  ASSERT_NE(station, nullptr);
  UsbTopology* before = &CurrentUsbTopology();
  {
    // The scope refers to the station without owning it, so the station is declared outside and
    // outlives it.
    ScopedUsbTopology scope(*station);
    EXPECT_EQ(&CurrentUsbTopology(), station.get());
    // A selection that fails leaves the current topology in place.
    EXPECT_FALSE(SelectUsbTopology("none:"));
    EXPECT_EQ(&CurrentUsbTopology(), station.get());
  }
  // Leaving the scope brings back the very object that was current before, here the default
  // topology.
  EXPECT_EQ(&CurrentUsbTopology(), before);
  EXPECT_EQ(before->Where(), kDefaultUsbTopology);
}

}  // namespace
}  // namespace platform
