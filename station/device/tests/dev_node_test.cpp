/*
 * Exercises the device node functions against simulated stations and, in the last test, a fake
 * Linux sysfs tree. DevNodeTest builds the station of NodeStation and installs a fake clock, so
 * pauses are recorded and can be compared exactly. Restarts are observed through the controller
 * states: the drives are first set to booted, and those below a restarted hub fall back to boot
 * code. The fake clock collects all pauses of a test, so later expectations include the earlier
 * ones.
 */
#include "station/device/dev_node.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_sysfs.h"
#include "platform/testing/temp_folder.h"
#include "sim_station_support.h"

namespace station {
namespace {

using platform::DeviceClass;
using platform::kNoDevNode;
using sim::ControllerState;
using testing::Hub;
using testing::SimStation;

// hc1: a USB 3.0 root hub with drive c on port 1. hc2: a USB 2.0 root hub with drive d on port
// 1, hub1 on port 2 (drive a, a disk, on its port 3; drive b, a CD-ROM, on port 4) and on port 3
// a hub that the hardware keeps disabled.
sim::Station NodeStation() {
  sim::Station station;
  station.controllers = {{"hc1", 4, true}, {"hc2", 4, false}};
  sim::StationHub stuck = Hub("stuck", "hc2", 3, 2, 0x0200);
  stuck.problem = platform::kProblemHardwareDisabled;
  // hub1 has to stay first, since the disable test reads it as hubs[0].
  station.hubs = {Hub("hub1", "hc2", 2, 4, 0x0200), stuck};
  sim::StationDrive b = sim::MakeStationDrive("hub1", 4, "drives/b");
  b.storage = sim::StationStorage::kCdrom;
  station.drives = {sim::MakeStationDrive("hub1", 3, "drives/a"), b,
                    sim::MakeStationDrive("hc1", 1, "drives/c"),
                    sim::MakeStationDrive("hc2", 1, "drives/d")};
  return station;
}

class DevNodeTest : public ::testing::Test {
 protected:
  void SetAllBooted() {
    for (const char* drive : {"drives/a", "drives/b", "drives/c", "drives/d"}) {
      station_.SetState(drive, ControllerState::kBooted);
    }
  }
  // The order is a, b, c, d, so a vector expected in a test reads as: two drives on hub1, one on
  // hc1, one directly on hc2.
  std::vector<ControllerState> States() const {
    std::vector<ControllerState> states;
    for (const char* drive : {"drives/a", "drives/b", "drives/c", "drives/d"}) {
      states.push_back(station_.StateOf(drive));
    }
    return states;
  }

  SimStation station_{NodeStation()};
  platform::testing::InstalledFakeClock clock_;
};

constexpr ControllerState kBoot = ControllerState::kBootCode;
constexpr ControllerState kBooted = ControllerState::kBooted;

TEST_F(DevNodeTest, ASetListsTheMembersOfItsClass) {
  CDevInfoSet set;
  std::string path;
  DevNode node = kNoDevNode;
  // Nothing is open yet, so selecting, reading and closing all have to fail.
  EXPECT_FALSE(set.SetIndex(0));
  EXPECT_FALSE(set.GetInterfacePath(path));
  EXPECT_FALSE(set.Close());

  ASSERT_TRUE(set.Open(DeviceClass::kHub));
  std::vector<std::string> paths;
  // SetIndex refuses the first index past the end, which ends the loop.
  for (uint32_t i = 0; set.SetIndex(i) && set.GetInterfacePath(path); ++i) paths.push_back(path);
  ASSERT_EQ(paths.size(), 4u);  // two root hubs, hub1, the disabled hub
  EXPECT_EQ(paths[0], station_.HubPath("hc1"));
  EXPECT_EQ(paths[2], station_.HubPath("hub1"));
  ASSERT_TRUE(set.SetIndex(2));
  ASSERT_TRUE(set.GetDevNode(node));
  DeviceInfoData data;
  ASSERT_TRUE(set.GetDeviceInfo(data));
  EXPECT_EQ(data.node, node);
  EXPECT_EQ(data.device_class, DeviceClass::kHub);
  EXPECT_EQ(station_.Snapshot().Find(node)->InterfacePath(DeviceClass::kHub),
            station_.HubPath("hub1"));

  // The install route needs the parameters of a state change first.
  EXPECT_FALSE(set.CallInstallerChangeState());
  PropertyChangeParams wrong;
  // The set is open with hub1 selected, so the changed header size is what this call is meant to
  // be refused for.
  wrong.header_size = 12;
  EXPECT_FALSE(set.ChangeState(wrong));
  ASSERT_TRUE(set.Open(DeviceClass::kDisk));  // reopening closes first
  ASSERT_TRUE(set.SetIndex(0));
  ASSERT_TRUE(set.GetInterfacePath(path));  // hc1 comes first, with drive c
  EXPECT_EQ(path, "sim:" + station_.DriveFolder("drives/c"));
  EXPECT_TRUE(set.Close());
  // The set is already closed, so a second close reports failure.
  EXPECT_FALSE(set.Close());
  EXPECT_TRUE(clock_->sleeps().empty());
}

TEST(HubIdMatchesTest, MatchesEitherWayButNeverOnEmptyTexts) {
  // The text may be a part of the ID, as with ROOT_HUB, which covers both kinds of root hub, or a
  // longer interface path that contains the ID. Letter case and '#' in place of a backslash make
  // no difference. An empty string is part of any other, so without its own rule it would match
  // every hub.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"ROOT_HUB30", "USB\\ROOT_HUB30\\4&HC1&0", true},
      {"ROOT_HUB", "USB\\ROOT_HUB20\\4&HC2&0", true},
      {"ROOT_HUB30", "USB\\ROOT_HUB20\\4&HC2&0", false},
      {"\\\\.\\usb#vid_05e3&pid_0608#5&hub1&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}",
       "USB\\VID_05E3&PID_0608\\5&HUB1&0", true},
      {"\\\\.\\USB#VID_05E3&PID_0608#5&HUB1&0#{guid}", "USB\\VID_05E3&PID_0608\\5&HUB2&0", false},
      {"", "USB\\ROOT_HUB30\\4&HC1&0", false},
      {"ROOT_HUB30", "", false},
  };
  for (const auto& [text, id, matches] : cases) {
    EXPECT_EQ(HubIdMatches(text, id), matches) << text << " / " << id;
  }
}

TEST_F(DevNodeTest, RootHubRestartsReachOnlyTheirKindOfRootHub) {
  SetAllBooted();
  ASSERT_TRUE(RestartRootHubs30());
  // Only drive c hangs below the USB 3.0 root hub; the single pause of 100 ms belongs to the one
  // hub restarted.
  EXPECT_EQ(States(), (std::vector<ControllerState>{kBooted, kBooted, kBoot, kBooted}));
  EXPECT_EQ(clock_->sleeps(), std::vector<uint32_t>{100});

  SetAllBooted();
  ASSERT_TRUE(RestartRootHubs20());
  // Drives a and b are reached through hub1, which sits below hc2, and d directly.
  EXPECT_EQ(States(), (std::vector<ControllerState>{kBoot, kBoot, kBooted, kBoot}));

  SetAllBooted();
  ASSERT_TRUE(RestartRootHubs());
  EXPECT_EQ(States(), (std::vector<ControllerState>{kBoot, kBoot, kBoot, kBoot}));
  // One pause from the first restart, one from the second and two from the third, which restarts
  // both root hubs.
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{100, 100, 100, 100}));
}

TEST_F(DevNodeTest, AnEmptyTextRestartsNothing) {
  SetAllBooted();
  EXPECT_FALSE(RestartHubsMatching(""));
  EXPECT_FALSE(RestartHubByPath(""));
  EXPECT_FALSE(RestartHubsMatching("NO_SUCH_HUB"));
  EXPECT_EQ(States(), (std::vector<ControllerState>{kBooted, kBooted, kBooted, kBooted}));
  // Starts at a value other than kNoDevNode so that the reset on failure can be seen.
  DevNode node = 7;
  EXPECT_FALSE(FindHubDevNode("", node));
  EXPECT_EQ(node, kNoDevNode);
}

TEST_F(DevNodeTest, AHubPathRestartsThatHubAlone) {
  SetAllBooted();
  const std::string path = station_.HubPath("hub1");
  ASSERT_TRUE(RestartHubByPath(path));
  // Drive d shares the root hub with hub1 but is not below it, so it stays booted.
  EXPECT_EQ(States(), (std::vector<ControllerState>{kBoot, kBoot, kBooted, kBooted}));
  DevNode node = kNoDevNode;
  ASSERT_TRUE(FindHubDevNode(path, node));
  EXPECT_EQ(node, station_.Hub(station_.Snapshot(), "hub1")->id);
}

TEST_F(DevNodeTest, HubsAreDisabledAndEnabledThroughBothRoutes) {
  ASSERT_TRUE(DisableHubByPath(station_.HubPath("hub1")));
  EXPECT_FALSE(station_.Loaded().hubs[0].enabled);
  // With its hub disabled, the drive on port 3 has no node any more; enabling the hub brings it
  // back.
  EXPECT_EQ(station_.DeviceOn("hub1", 3), kNoDevNode);
  // Looked up in a new snapshot: the disabled hub must still be listed, or it could not be enabled
  // by node.
  const DevNode hub = station_.Hub(station_.Snapshot(), "hub1")->id;
  ASSERT_TRUE(EnableHubByNode(hub));
  EXPECT_TRUE(station_.Loaded().hubs[0].enabled);
  EXPECT_NE(station_.DeviceOn("hub1", 3), kNoDevNode);
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{100, 100}));

  // A root hub cannot be disabled: each route tries twice, 500 ms apart, then the pause.
  EXPECT_FALSE(DisableHubByNode(station_.Hub(station_.Snapshot(), "hc1")->id));
  // The first two pauses come from the calls above. The failed call adds 500 for each of the two
  // routes and the closing 100.
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{100, 100, 500, 500, 100}));
  EXPECT_FALSE(EnableHubByNode(kNoDevNode));
}

TEST_F(DevNodeTest, AHubTheHardwareDisabledIsNotDisableable) {
  platform::DeviceTree tree = station_.Snapshot();
  EXPECT_TRUE(IsDisableable(station_.Hub(tree, "hub1")->id));
  EXPECT_FALSE(IsDisableable(station_.Hub(tree, "stuck")->id));
  EXPECT_FALSE(IsDisableable(station_.Hub(tree, "hc1")->id));
  ::testing::internal::CaptureStderr();
  // No node has this number. The message on stderr is compared to the letter, so its odd spelling
  // is part of what the test fixes.
  EXPECT_FALSE(IsDisableable(99999));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CM_GET_DevNode_Status FAILED\n");
}

TEST_F(DevNodeTest, EjectTakesTheDriveOfAUnitOffItsPort) {
  // The call takes the storage unit and ejects its parent, the drive on the hub port, which then
  // counts as unplugged.
  ASSERT_TRUE(EjectParentDevNode(station_.UnitOn("hub1", 3)));
  EXPECT_FALSE(sim::FindStationDrive(station_.Loaded(), "hub1", 3)->plugged);
  EXPECT_EQ(station_.DeviceOn("hub1", 3), kNoDevNode);
  EXPECT_TRUE(clock_->sleeps().empty());

  // The parent of a hub is a root hub, which has nothing to eject: three attempts 200 ms apart.
  EXPECT_FALSE(EjectParentDevNode(station_.Hub(station_.Snapshot(), "hub1")->id));
  // Three attempts have two pauses between them and none after the last; the successful eject
  // above needed no pause.
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{200, 200}));
  EXPECT_FALSE(EjectParentDevNode(kNoDevNode));
}

TEST_F(DevNodeTest, WalksGoToParentFirstChildAndNextSibling) {
  const DevNode a = station_.DeviceOn("hub1", 3);
  const DevNode b = station_.DeviceOn("hub1", 4);
  const DevNode unit = station_.UnitOn("hub1", 3);
  DevNode out = kNoDevNode;
  ASSERT_TRUE(GetParentNode(unit, out));
  EXPECT_EQ(out, a);
  ASSERT_TRUE(GetChildNode(a, out));
  EXPECT_EQ(out, unit);
  ASSERT_TRUE(GetSiblingNode(a, out));
  EXPECT_EQ(out, b);
  EXPECT_FALSE(GetSiblingNode(b, out));
  // A failed walk resets the output, so the node of the last successful step does not linger.
  EXPECT_EQ(out, kNoDevNode);
  EXPECT_FALSE(GetChildNode(unit, out));
  EXPECT_FALSE(GetParentNode(station_.Snapshot().root(), out));
  // The count includes the node itself and runs forward only: from a it finds a and b, from b just
  // b.
  EXPECT_EQ(CountSiblings(a), 2u);
  EXPECT_EQ(CountSiblings(b), 1u);
  EXPECT_EQ(CountSiblings(99999), 0u);
  EXPECT_EQ(GetPortAddress(b), 4u);
  EXPECT_EQ(GetPortAddress(99999), 0u);
  std::string id;
  ASSERT_TRUE(GetDeviceIdText(unit, id));
  EXPECT_EQ(id, "USBSTOR\\DISK&VEN_KESTROVA&PROD_ZE260\\6&HUB1&3&0&0");
}

TEST_F(DevNodeTest, DriverKeysFindTheirNodeInAnyLetterCase) {
  const DevNode unit = station_.UnitOn("hub1", 4);
  std::string key;
  ASSERT_TRUE(GetDriverKeyOfNode(unit, key));
  std::string lower = key;
  // The cast is needed because std::tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  DevNode found = kNoDevNode;
  ASSERT_TRUE(FindDevNodeByDriverKey(lower, found));
  EXPECT_EQ(found, unit);
  ASSERT_TRUE(FindDevNodeByDriverKey(upper, found));
  EXPECT_EQ(found, unit);
  EXPECT_FALSE(FindDevNodeByDriverKey("", found));
  // One character more than a real key must not match, so a shared beginning is not enough.
  EXPECT_FALSE(FindDevNodeByDriverKey(key + "0", found));
  EXPECT_EQ(found, kNoDevNode);
}

TEST_F(DevNodeTest, StoragePathsOfUnitsAndHubPorts) {
  std::string path;
  uint8_t kind = 0;
  const DevNode disk = station_.UnitOn("hub1", 3);
  const DevNode cdrom = station_.UnitOn("hub1", 4);
  EXPECT_TRUE(IsChildOfUsbDevice(disk));
  ASSERT_TRUE(GetStorageInterface(disk, path, kind));
  EXPECT_EQ(path, "sim:" + station_.DriveFolder("drives/a"));
  EXPECT_EQ(kind, kStorageKindDisk);
  ASSERT_TRUE(GetStorageInterface(cdrom, path, kind));
  EXPECT_EQ(path, "sim:" + station_.DriveFolder("drives/b"));
  EXPECT_EQ(kind, kStorageKindCdRom);
  // The USB device on the port has no storage path itself; that belongs to the unit below it.
  EXPECT_FALSE(GetStorageInterfacePath(station_.DeviceOn("hub1", 3), path));
  EXPECT_TRUE(IsNodeInClass(DeviceClass::kCdrom, cdrom));
  EXPECT_FALSE(IsNodeInClass(DeviceClass::kDisk, cdrom));
  // Index 0 is the given unit itself. The drive has no second unit, so index 1 fails.
  ASSERT_TRUE(GetStoragePathOfSibling(0, disk, path));
  EXPECT_EQ(path, "sim:" + station_.DriveFolder("drives/a"));
  EXPECT_FALSE(GetStoragePathOfSibling(1, disk, path));

  DevNode node = kNoDevNode;
  ASSERT_TRUE(FindStorageOnHubPort(station_.HubPath("hub1"), 4, path, node));
  EXPECT_EQ(path, "sim:" + station_.DriveFolder("drives/b"));
  // The path is that of the storage unit, but the node returned is the USB device on the port.
  EXPECT_EQ(node, station_.DeviceOn("hub1", 4));
  ASSERT_TRUE(FindStorageOnHubPort(station_.HubPath("hc2"), 1, path, node));
  EXPECT_EQ(path, "sim:" + station_.DriveFolder("drives/d"));
  // Nothing is plugged into port 2 of hub1.
  EXPECT_FALSE(FindStorageOnHubPort(station_.HubPath("hub1"), 2, path, node));
  EXPECT_FALSE(FindStorageOnHubPort("", 3, path, node));
  // hub1 on port 2 of hc2 is a USB device too, but it has no storage.
  EXPECT_FALSE(FindStorageOnHubPort(station_.HubPath("hc2"), 2, path, node));
  EXPECT_EQ(node, kNoDevNode);
}

TEST_F(DevNodeTest, ReenumerationNeedsANodeThatIsThere) {
  EXPECT_TRUE(ReenumerateDevNode(station_.UnitOn("hub1", 3)));
  EXPECT_FALSE(ReenumerateDevNode(kNoDevNode));
  EXPECT_FALSE(ReenumerateDevNode(99999));
  EXPECT_TRUE(ReenumerateRoot());
}

TEST(DevNodeLimitTest, SetsStopAtMember126) {
  // Members of the USB device class: hub "big" at index 0, the drive on port p at index p.
  sim::Station station;
  station.controllers = {{"hc1", 1, false}};
  station.hubs = {Hub("big", "hc1", 1, 127, 0x0200)};
  // Fills all 127 ports, so the class has 128 members and the last drive lies just past the limit
  // under test.
  for (uint32_t p = 1; p <= 127; ++p) {
    station.drives.push_back(sim::MakeStationDrive("big", p, "missing/" + std::to_string(p)));
  }
  SimStation sim_station(station);
  std::string path;
  DevNode node = kNoDevNode;
  // The drive at index 126 is the last one found; the one at 127 exists but is not reached. The
  // two checks below expect the same limit from IsChildOfUsbDevice.
  EXPECT_TRUE(FindStorageOnHubPort(sim_station.HubPath("big"), 126, path, node));
  EXPECT_FALSE(FindStorageOnHubPort(sim_station.HubPath("big"), 127, path, node));
  EXPECT_TRUE(IsChildOfUsbDevice(sim_station.UnitOn("big", 126)));
  EXPECT_FALSE(IsChildOfUsbDevice(sim_station.UnitOn("big", 127)));
}

TEST(DevNodeSysfsTest, SiblingUnitsOfOneDriveOnALinuxHost) {
  platform::testing::TempFolder folder;
  platform::testing::FakeSysfs sysfs(folder.path());
  sysfs.AddRootHub(1, 0x0200, 4);
  sysfs.AddDevice("usb1", 1, platform::testing::FakeSysfs::Device{});
  // Both units belong to device 1-1. The last number is 0 for the disk and 5 for the CD-ROM, as in
  // the SCSI device types.
  sysfs.AddScsiUnit("1-1", 4, 0, 0, "sg1", "sdb");
  sysfs.AddScsiUnit("1-1", 4, 1, 5, "sg2", "sr0");
  std::unique_ptr<platform::UsbTopology> topology =
      platform::OpenUsbTopology("sys:" + sysfs.root());
  ASSERT_NE(topology, nullptr);
  // Declared after the topology it refers to, so it is destroyed first and does not outlive it.
  platform::ScopedUsbTopology scope(*topology);
  platform::DeviceTree tree;
  ASSERT_TRUE(topology->Snapshot(tree));
  const DevNode disk = tree.Members(DeviceClass::kDisk).front()->id;
  const DevNode cdrom = tree.Members(DeviceClass::kCdrom).front()->id;
  EXPECT_EQ(CountSiblings(disk), 2u);
  std::string path;
  ASSERT_TRUE(GetStoragePathOfSibling(1, disk, path));
  // Counted from the disk as index 0, the next unit of the same device is the CD-ROM on sg2.
  EXPECT_EQ(path, "/dev/sg2");
  uint8_t kind = 0;
  // The CD-ROM is the second unit of its device, and the check is expected to refuse it, although
  // its storage interface is still found below.
  EXPECT_FALSE(IsChildOfUsbDevice(cdrom));
  ASSERT_TRUE(GetStorageInterface(cdrom, path, kind));
  EXPECT_EQ(kind, kStorageKindCdRom);
  DevNode node = kNoDevNode;
  ASSERT_TRUE(FindStorageOnHubPort(
      tree.Members(DeviceClass::kHub).front()->InterfacePath(DeviceClass::kHub), 1, path, node));
  // The port has two units, and the lookup returns the first, sg1.
  EXPECT_EQ(path, "/dev/sg1");
}

}  // namespace
}  // namespace station
