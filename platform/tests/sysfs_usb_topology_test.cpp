/*
 * Lays out a fake sysfs tree in a temporary folder and checks what the topology class makes of it:
 * the device tree of a snapshot, the attribute writes of its operations and the events of its
 * watch. The fixture puts the hardware in place before a topology is constructed. A snapshot turns
 * the folders into nodes with ids, and the operations take those ids, so a snapshot comes first.
 * To see a change, tests alter the fake tree and then take another snapshot or drain the events.
 */
#include "sysfs_usb_topology.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/testing/fake_sysfs.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

using testing::FakeSysfs;
using testing::TempFolder;

// Records the attribute writes instead of making them.
class RecordingSysfsTopology final : public SysfsUsbTopology {
 public:
  using SysfsUsbTopology::SysfsUsbTopology;
  // Path and value in the order of the calls, since a restart is only right if the 0 is written
  // before the 1.
  std::vector<std::pair<std::string, std::string>> writes;

 protected:
  // Reports success without touching the fake tree, so an operation goes on to its next write and
  // several operations can run against one snapshot.
  bool WriteAttribute(const std::string& path, std::string_view value) override {
    // The view is copied into a string because the text behind it need not outlive the call.
    writes.emplace_back(path, std::string(value));
    return true;
  }
};

// Gives the match at the index, counted in the tree's node order; with the default index it takes
// the first match and does not check that there are no others. The result points into the tree, so
// the tree must outlive it. Too few matches throw, which fails the test instead of reading past
// the end.
const DeviceNode& Only(const DeviceTree& tree, NodeKind kind, size_t index = 0) {
  std::vector<const DeviceNode*> found;
  for (const DeviceNode& node : tree.nodes()) {
    if (node.kind == kind) found.push_back(&node);
  }
  if (index >= found.size()) throw std::out_of_range("no such node");
  return *found[index];
}

// A USB 3.0 controller (bus 1 USB 2.0 root hub, bus 2 its USB 3.0 twin, port 2 of both being one
// socket), a hub on port 2 of bus 1 with a drive of two units on its port 3, and a USB 2.0
// controller on bus 3.
class SysfsTopologyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sysfs_.AddRootHub(1, 0x0200, 4);
    sysfs_.AddRootHub(2, 0x0300, 4);
    sysfs_.AddRootHub(3, 0x0200, 2, "0000:00:1d.0");
    sysfs_.LinkPeers("usb1", 2, "usb2", 2);
    FakeSysfs::Device hub;
    hub.vendor_id = 0x05E3;
    hub.product_id = 0x0608;
    hub.device_class = 9;
    hub.ports = 4;
    // Names follow the place on the bus: port 2 of usb1 becomes 1-2, and port 3 of that hub
    // becomes 1-2.3. Each parent must be added before a child can refer to it by name.
    sysfs_.AddDevice("usb1", 2, hub);
    FakeSysfs::Device drive;
    drive.serial = "ABC123";
    drive.product = "Flash Disk";
    sysfs_.AddDevice("1-2", 3, drive);
    // The numbers are the SCSI host, the unit number and the device type: 6, 0, 0 is the disk as
    // unit 0 on host6, and 6, 1, 5 below is the CD-ROM as unit 1. The returned folder is where the
    // unit's delete and rescan attributes are expected later.
    disk_ = sysfs_.AddScsiUnit("1-2.3", 6, 0, 0, "sg2", "sdb", {"sdb1"});
    cdrom_ = sysfs_.AddScsiUnit("1-2.3", 6, 1, 5, "sg3", "sr0");
    std::filesystem::create_directories(mounts_.path());
    // The first line is a mount the lookup has to pass over. The second writes the blank in the
    // folder name as the octal escape \040, as mount tables do.
    std::ofstream(mounts_.File("mounts")) << "/dev/sda1 / ext4 rw 0 0\n"
                                          << "/dev/sdb1 /media/station\\040disk vfat rw 0 0\n";
  }

  // Naming the mount table as well keeps the mounts of the machine running the tests out of the
  // results.
  SysfsOptions Options() const { return {sysfs_.root(), mounts_.File("mounts")}; }

  // Takes the base class so that the plain and the recording topology both fit.
  DeviceTree Snapshot(UsbTopology& topology) {
    DeviceTree tree;
    EXPECT_TRUE(topology.Snapshot(tree));
    return tree;
  }

  TempFolder folder_;
  TempFolder mounts_;
  // Must stay below folder_: members are initialised in the order of declaration, and this one
  // needs the folder's path.
  FakeSysfs sysfs_{folder_.path()};
  std::string disk_;
  std::string cdrom_;
};

TEST_F(SysfsTopologyTest, ControllersComeInBusOrderWithTheirRootHubs) {
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  std::vector<const DeviceNode*> controllers = tree.Members(DeviceClass::kHostController);
  // Each root hub gets a controller node of its own, so the two buses of the USB 3.0 controller
  // count as two and the total is three.
  ASSERT_EQ(controllers.size(), 3u);
  // The id holds the PCI address and ends in the bus number, which keeps apart two nodes that stem
  // from one controller.
  EXPECT_EQ(controllers[0]->instance_id, "PCI\\VEN_8086&DEV_A36D\\3&0000:00:14.0&1");
  EXPECT_EQ(controllers[2]->instance_id, "PCI\\VEN_8086&DEV_A36D\\3&0000:00:1d.0&3");
  std::vector<const DeviceNode*> root_hubs;
  for (const DeviceNode* controller : controllers) {
    ASSERT_EQ(controller->children.size(), 1u);
    // Children are stored as ids, not pointers, and have to be looked up in the tree they came
    // from.
    root_hubs.push_back(tree.Find(controller->children[0]));
  }
  EXPECT_EQ(root_hubs[0]->instance_id, "USB\\ROOT_HUB20\\4&1&0");
  EXPECT_EQ(root_hubs[1]->instance_id, "USB\\ROOT_HUB30\\4&2&0");
  // The path is the instance id with its backslashes turned into #, between a fixed prefix and the
  // interface class id.
  EXPECT_EQ(root_hubs[1]->InterfacePath(DeviceClass::kHub),
            "\\\\.\\USB#ROOT_HUB30#4&2&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  EXPECT_EQ(root_hubs[0]->ports.size(), 4u);
  EXPECT_EQ(root_hubs[2]->ports.size(), 2u);
  // No hub port reports a root hub: it has no descriptor.
  EXPECT_TRUE(root_hubs[0]->descriptor.IsZero());
}

TEST_F(SysfsTopologyTest, HubAndDriveSitOnTheirPortsWithTheirDescriptors) {
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  const DeviceNode& root_hub = Only(tree, NodeKind::kRootHub);
  const DeviceNode& hub = Only(tree, NodeKind::kHub);
  const DeviceNode& drive = Only(tree, NodeKind::kUsbDevice);
  // Port numbers start at 1 and the vector at 0, so the hub on port 2 is found at ports[1].
  EXPECT_EQ(root_hub.ports[1].device, hub.id);
  EXPECT_EQ(root_hub.ports[0].device, kNoDevNode);
  EXPECT_EQ(hub.parent, root_hub.id);
  EXPECT_EQ(hub.address, 2u);
  EXPECT_EQ(hub.instance_id, "USB\\VID_05E3&PID_0608\\5&1-2&0");
  EXPECT_EQ(hub.InterfacePath(DeviceClass::kHub),
            "\\\\.\\USB#VID_05E3&PID_0608#5&1-2&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  // Two-byte fields are little-endian: vendor 0x05E3 appears as E3 05 and product 0x0608 as 08 06.
  EXPECT_EQ(hub.descriptor.bytes(),
            (std::array<uint8_t, 18>{18, 1, 0x00, 0x02, 9, 0, 0, 64, 0xE3, 0x05, 0x08, 0x06, 0x00,
                                     0x01, 1, 2, 0, 1}));
  EXPECT_EQ(hub.ports[2].device, drive.id);
  EXPECT_EQ(drive.address, 3u);
  // The drive's serial is unique in this tree and so ends its id; the hub above, which was given
  // none, is named by its place 1-2 instead.
  EXPECT_EQ(drive.instance_id, "USB\\VID_1234&PID_5678\\ABC123");
  EXPECT_EQ(drive.description, "Flash Disk");
  EXPECT_EQ(drive.usb_address, 3);
  EXPECT_EQ(drive.speed, UsbSpeed::kHigh);
  EXPECT_EQ(drive.status, kNodeRemovable | kNodeDisableable);
  EXPECT_EQ(drive.descriptor.vendor_id(), 0x1234);
  EXPECT_EQ(drive.descriptor.product_id(), 0x5678);
}

TEST_F(SysfsTopologyTest, StorageUnitsGiveGenericNodeBlockDeviceAndMountPoint) {
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  const DeviceNode& drive = Only(tree, NodeKind::kUsbDevice);
  const DeviceNode& disk = Only(tree, NodeKind::kDisk);
  const DeviceNode& cdrom = Only(tree, NodeKind::kCdrom);
  // Units are children of the USB device in the order of their unit numbers, disk 0 before CD-ROM
  // 1.
  EXPECT_EQ(drive.children, (std::vector<DevNode>{disk.id, cdrom.id}));
  // The interface path is the generic SCSI node, the one for pass-through commands; the block
  // device is kept apart in its own field.
  EXPECT_EQ(disk.InterfacePath(DeviceClass::kDisk), "/dev/sg2");
  EXPECT_FALSE(disk.InClass(DeviceClass::kCdrom));
  EXPECT_EQ(disk.block_device, "/dev/sdb");
  // The table lists the partition sdb1, yet the mount point is credited to the whole disk, with
  // \040 turned back into a blank.
  EXPECT_EQ(disk.mount_point, "/media/station disk");
  EXPECT_EQ(disk.instance_id, "USBSTOR\\DISK&VEN_KESTROVA&PROD_ZE260_FLASH\\ABC123&0");
  EXPECT_EQ(cdrom.InterfacePath(DeviceClass::kCdrom), "/dev/sg3");
  EXPECT_EQ(cdrom.lun, 1u);
  EXPECT_EQ(cdrom.mount_point, "");
  // The lookup goes from the hub's path to the device on port 3 and then to its storage. With two
  // units there, the disk's node is the answer and not the CD-ROM's; an unknown hub gives an empty
  // string.
  EXPECT_EQ(
      StoragePathOnHubPort(tree, Only(tree, NodeKind::kHub).InterfacePath(DeviceClass::kHub), 3),
      "/dev/sg2");
  EXPECT_EQ(StoragePathOnHubPort(tree, "\\\\.\\USB#NO_SUCH_HUB", 3), "");
}

TEST_F(SysfsTopologyTest, PeerLinksPairTheLanesOfOneSocket) {
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  const DeviceNode& usb2 = Only(tree, NodeKind::kRootHub, 0);
  const DeviceNode& usb3 = Only(tree, NodeKind::kRootHub, 1);
  // A port holds its number, the device on it, the peer hub and the peer's port number. The hub
  // hangs on the USB 2.0 side only, so both ports name each other but the USB 3.0 one has no
  // device.
  EXPECT_EQ(usb2.ports[1], (HubPort{2, Only(tree, NodeKind::kHub).id, usb3.id, 2}));
  EXPECT_EQ(usb3.ports[1], (HubPort{2, kNoDevNode, usb2.id, 2}));
  EXPECT_EQ(usb2.ports[0].peer_hub, kNoDevNode);
}

TEST_F(SysfsTopologyTest, NodeIdsStayWhileTheDeviceStays) {
  SysfsUsbTopology topology(Options());
  DeviceTree before = Snapshot(topology);
  sysfs_.AddDevice("usb3", 1, FakeSysfs::Device{});
  // The same topology object takes both snapshots, and nodes already known keep their ids. The new
  // device has no storage unit, so it adds exactly one node.
  DeviceTree after = Snapshot(topology);
  EXPECT_EQ(Only(after, NodeKind::kDisk).id, Only(before, NodeKind::kDisk).id);
  EXPECT_EQ(Only(after, NodeKind::kHub).id, Only(before, NodeKind::kHub).id);
  EXPECT_EQ(after.nodes().size(), before.nodes().size() + 1);
}

TEST_F(SysfsTopologyTest, SerialsThatTwoDevicesShareDoNotNameThem) {
  FakeSysfs::Device twin;
  twin.serial = "ABC123";
  // The twin matches the drive in vendor, product and serial, so the serial would give both the
  // same id. Both then fall back to their places, 1-2.3 and 1-2.4, including the drive that was
  // named by its serial while it was alone.
  sysfs_.AddDevice("1-2", 4, twin);
  // A serial with blanks cannot stand in an id either.
  FakeSysfs::Device blanks;
  blanks.serial = "A B";
  blanks.descriptors_file = false;
  sysfs_.AddDevice("usb3", 2, blanks);
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  EXPECT_EQ(Only(tree, NodeKind::kUsbDevice, 0).instance_id, "USB\\VID_1234&PID_5678\\5&1-2.3&0");
  EXPECT_EQ(Only(tree, NodeKind::kUsbDevice, 1).instance_id, "USB\\VID_1234&PID_5678\\5&1-2.4&0");
  EXPECT_EQ(Only(tree, NodeKind::kUsbDevice, 2).instance_id, "USB\\VID_1234&PID_5678\\5&3-2&0");
}

TEST_F(SysfsTopologyTest, WithoutDescriptorsFileTheAttributesMakeTheDescriptor) {
  FakeSysfs::Device plain;
  plain.vendor_id = 0xABCD;
  plain.product_id = 0x0102;
  // Ends up low byte first in the descriptor built below, as 0x10, 0x03.
  plain.bcd_usb = 0x0310;
  plain.descriptors_file = false;
  sysfs_.AddDevice("usb2", 4, plain);
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  const DeviceNode& root_hub = Only(tree, NodeKind::kRootHub, 1);
  const DeviceNode* device = tree.Find(root_hub.ports[3].device);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->descriptor.bytes(),
            (std::array<uint8_t, 18>{18, 1, 0x10, 0x03, 0, 0, 0, 64, 0xCD, 0xAB, 0x02, 0x01, 0x00,
                                     0x01, 0, 0, 0, 1}));
  EXPECT_EQ(device->speed, UsbSpeed::kSuper);
}

TEST_F(SysfsTopologyTest, AnUnauthorizedHubHasAProblemAndNothingBelowIt) {
  // The drive's folders stay in the fake tree, so the missing children below come from this value
  // alone.
  sysfs_.SetAttribute("1-2", "authorized", "0");
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  const DeviceNode& hub = Only(tree, NodeKind::kHub);
  EXPECT_EQ(hub.problem, kProblemDisabled);
  EXPECT_NE(hub.status & kNodeHasProblem, 0u);
  EXPECT_TRUE(hub.children.empty());
  // The hub still reports its four ports; just the devices on them are left out.
  EXPECT_EQ(hub.ports.size(), 4u);
  EXPECT_TRUE(tree.Members(DeviceClass::kDisk).empty());
}

TEST_F(SysfsTopologyTest, OperationsWriteTheKernelsAttributes) {
  RecordingSysfsTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  const std::string hub_dir = sysfs_.DeviceDir("1-2");
  const std::string drive_dir = sysfs_.DeviceDir("1-2.3");
  const std::string scan = drive_dir + "/1-2.3:1.0/host6/scsi_host/host6/scan";

  ASSERT_TRUE(topology.Restart(Only(tree, NodeKind::kHub).id));
  // A disk has no authorized attribute of its own, so its restart goes to the USB device that
  // carries it.
  ASSERT_TRUE(topology.Restart(Only(tree, NodeKind::kDisk).id));
  ASSERT_TRUE(topology.SetEnabled(Only(tree, NodeKind::kHub).id, false));
  // Ejecting the USB device deletes each of its units, disk first; ejecting the CD-ROM on the next
  // line deletes that unit alone. Hence the CD-ROM's delete appears twice in the expected list.
  ASSERT_TRUE(topology.Eject(Only(tree, NodeKind::kUsbDevice).id));
  ASSERT_TRUE(topology.Eject(Only(tree, NodeKind::kCdrom).id));
  ASSERT_TRUE(topology.Reenumerate(Only(tree, NodeKind::kDisk).id));
  // For the root, the SCSI host is told to scan, with "- - -" standing for every channel, target
  // and unit.
  ASSERT_TRUE(topology.Reenumerate(tree.root()));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {hub_dir + "/authorized", "0"},   {hub_dir + "/authorized", "1"},
      {drive_dir + "/authorized", "0"}, {drive_dir + "/authorized", "1"},
      {hub_dir + "/authorized", "0"},   {disk_ + "/delete", "1"},
      {cdrom_ + "/delete", "1"},        {cdrom_ + "/delete", "1"},
      {disk_ + "/rescan", "1"},         {scan, "- - -"},
  };
  EXPECT_EQ(topology.writes, expected);
}

TEST_F(SysfsTopologyTest, OperationsRefuseWhatTheNodeDoesNotHave) {
  RecordingSysfsTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  // The lambdas capture nothing and so convert to plain function pointers, which lets one table
  // hold three different operations.
  const std::pair<bool (*)(UsbTopology&, DevNode), DevNode> refused[] = {
      {[](UsbTopology& t, DevNode n) { return t.Eject(n); }, Only(tree, NodeKind::kHub).id},
      {[](UsbTopology& t, DevNode n) { return t.SetEnabled(n, false); },
       Only(tree, NodeKind::kDisk).id},
      {[](UsbTopology& t, DevNode n) { return t.Restart(n); }, tree.root()},
  };
  for (const auto& [operation, node] : refused) {
    SetLastError(error::kSuccess);
    EXPECT_FALSE(operation(topology, node));
    EXPECT_EQ(GetLastError(), error::kNotSupported);
  }
  const DevNode drive = Only(tree, NodeKind::kUsbDevice).id;
  // The id is still known from the snapshot but its folder is gone, so the error is a missing
  // device and not an unsupported operation.
  sysfs_.Remove("1-2.3");
  SetLastError(error::kSuccess);
  EXPECT_FALSE(topology.Restart(drive));
  EXPECT_EQ(GetLastError(), error::kDeviceNotConnected);
  EXPECT_TRUE(topology.writes.empty());
}

TEST_F(SysfsTopologyTest, EjectWritesIntoTheSysfsTree) {
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  ASSERT_TRUE(topology.Eject(Only(tree, NodeKind::kDisk).id));
  EXPECT_EQ(FakeSysfs::Read(disk_ + "/delete"), "1");
  // The untouched attribute still holds its bare line end, which shows that ejecting one unit
  // leaves its neighbour alone.
  EXPECT_EQ(FakeSysfs::Read(cdrom_ + "/delete"), "\n");
}

TEST_F(SysfsTopologyTest, WatchReportsRemovalAndArrivalOfTheDrive) {
  SysfsUsbTopology topology(Options());
  DeviceTree tree = Snapshot(topology);
  // These nodes belong to the snapshot, not to the fake tree, so their ids and paths can still be
  // compared after the folders are removed.
  const DeviceNode& drive = Only(tree, NodeKind::kUsbDevice);
  const DeviceNode& disk = Only(tree, NodeKind::kDisk);
  const DeviceNode& cdrom = Only(tree, NodeKind::kCdrom);
  std::unique_ptr<TopologyEvents> events = topology.Watch();
  ASSERT_NE(events, nullptr);
  // A tree other than the running kernel's is drained on a timer.
  EXPECT_EQ(events->WaitHandle(), -1);
  // Devices present when the watch starts are not reported as arrivals.
  EXPECT_TRUE(events->Drain().empty());

  sysfs_.Remove("1-2.3");
  // The device comes before its units. Ids and paths are those of the last known state, since the
  // folders can no longer be read.
  const std::vector<TopologyEvent> removed = {
      {TopologyChange::kRemoval, drive.id, NodeKind::kUsbDevice, drive.instance_id,
       drive.InterfacePath(DeviceClass::kUsbDevice)},
      {TopologyChange::kRemoval, disk.id, NodeKind::kDisk, disk.instance_id, "/dev/sg2"},
      {TopologyChange::kRemoval, cdrom.id, NodeKind::kCdrom, cdrom.instance_id, "/dev/sg3"},
  };
  EXPECT_EQ(events->Drain(), removed);
  EXPECT_TRUE(events->Drain().empty());

  sysfs_.AddDevice("1-2", 3, FakeSysfs::Device{});
  sysfs_.AddScsiUnit("1-2.3", 7, 0, 0, "sg4", "sdc");
  std::vector<TopologyEvent> arrived = events->Drain();
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_EQ(arrived[0].change, TopologyChange::kArrival);
  EXPECT_EQ(arrived[0].node, drive.id);  // the same place on the bus
  EXPECT_EQ(arrived[1].kind, NodeKind::kDisk);
  EXPECT_EQ(arrived[1].path, "/dev/sg4");
}

TEST(SysfsTopologyRootTest, AMissingRootFailsAndAMachineWithoutUsbHasOnlyTheRoot) {
  TempFolder folder;
  SysfsUsbTopology missing({folder.path() + "/none"});
  DeviceTree tree;
  SetLastError(error::kSuccess);
  EXPECT_FALSE(missing.Snapshot(tree));
  EXPECT_EQ(GetLastError(), error::kPathNotFound);

  // With a bus folder but no USB in it, the tree counts as readable and merely empty, whereas the
  // missing root above is an error.
  std::filesystem::create_directories(folder.path() + "/bus/pci");
  SysfsUsbTopology without_usb({folder.path()});
  ASSERT_TRUE(without_usb.Snapshot(tree));
  ASSERT_EQ(tree.nodes().size(), 1u);
  EXPECT_EQ(tree.nodes()[0].instance_id, "HTREE\\ROOT\\0");
}

}  // namespace
}  // namespace platform
