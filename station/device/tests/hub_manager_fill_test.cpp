#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hub_manager_test_support.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "station/device/hub_manager.h"

namespace station {
namespace {

using testing::Drive;
using testing::Hub;
using testing::SimStation;
using testing::SlotNames;
using testing::Slots;

// Root hub 1 with hub1 (number 2) on port 1 and hub2 (number 3) on port 2; drives p and q on
// ports 2 and 4 of hub1, r on port 1 of hub2, found in that order.
sim::Station TwoHubs() {
  sim::Station station;
  station.controllers = {{"hc1", 4, false}};
  station.hubs = {Hub("hub1", "hc1", 1, 4, 0x0200), Hub("hub2", "hc1", 2, 4, 0x0200)};
  station.drives = {Drive("hub1", 2, "p"), Drive("hub1", 4, "q"), Drive("hub2", 1, "r")};
  return station;
}

// Two hubs of the hub-chain model, instances 01 and 02; drive u on port 1 of the first, v on
// port 3 of the second.
sim::Station HubChain() {
  sim::Station station;
  station.controllers = {{"hc1", 4, false}};
  sim::StationHub first = Hub("chain1", "hc1", 1, 4, 0x0200, 0x05E3, 0x0608);
  first.serial = "01";
  sim::StationHub second = Hub("chain2", "hc1", 2, 4, 0x0200, 0x05E3, 0x0608);
  second.serial = "02";
  station.hubs = {first, second};
  station.drives = {Drive("chain1", 1, "u"), Drive("chain2", 3, "v")};
  return station;
}

// A USB 3.0 root hub of 8 ports (sockets 1..4, USB 3.0 lanes on 5..8) with drive s on the USB 2.0
// lane of socket 2 and t on the USB 3.0 lane of socket 3, and a hub on socket 4's USB 2.0 lane
// with drive w on its port 2.
sim::Station Usb3RootHub() {
  sim::Station station;
  station.controllers = {{"hc1", 8, true}};
  station.hubs = {Hub("hub1", "hc1", 4, 4, 0x0200)};
  station.drives = {Drive("hc1", 2, "s"), Drive("hc1", 7, "t"), Drive("hub1", 2, "w")};
  return station;
}

struct FillCase {
  const char* name;
  std::function<sim::Station()> station;
  uint32_t hub_type;
  std::string map_file;             // port.dat text loaded before the scan; empty for none
  std::vector<std::string> forced;  // forced hubs by station name (4 ports, 8 for a controller)
  uint32_t slots;
  std::vector<std::string> expected;  // slot names from slot 0
  std::vector<std::string> ports;     // PORT list afterwards, from PORT_0
  std::vector<std::string> traces;    // PORTTRACE list afterwards
};

std::vector<FillCase> FillCases() {
  return {
      {"type 0: learned hubs in order, ports 1..count",
       TwoHubs,
       0,
       "",
       {},
       16,
       {"", "p", "", "q", "r"},
       {},
       {}},
      {"type 0: stops when the slots are full", TwoHubs, 0, "", {}, 4, {"", "p", "", "q"}, {}, {}},
      {"type 1: three new drives fill slots 0..2 and write PORT_0..2",
       TwoHubs,
       1,
       "",
       {},
       16,
       {"p", "q", "r"},
       {"2-2", "2-4", "3-1"},
       {}},
      {"type 1: known locations keep their slots, a new drive takes the first free one",
       TwoHubs,
       1,
       "[HubName]\nPORT_0=2-4\nPORT_5=3-1\n",
       {},
       16,
       {"q", "p", "", "", "", "r"},
       {"2-4", "2-2", "", "", "", "3-1"},
       {}},
      {"type 1: no slot beyond the count is learned",
       TwoHubs,
       1,
       "",
       {},
       2,
       {"p", "q"},
       {"2-2", "2-4"},
       {}},
      {"type 1: a location known beyond the slots in use is not learned twice",
       TwoHubs,
       1,
       "[HubName]\nPORT_9=3-1\n",
       {},
       4,
       {"p", "q"},
       {"2-2", "2-4", "", "", "", "", "", "", "", "3-1"},
       {}},
      {"type 4: three new drives write PORTTRACE_0..2",
       TwoHubs,
       4,
       "",
       {},
       16,
       {"p", "q", "r"},
       {},
       {"1-1-@2", "1-1-@4", "1-2-@1"}},
      {"type 4: known traces keep their slots",
       TwoHubs,
       4,
       "[HubName]\nPORTTRACE_2=1-2-@1\n",
       {},
       16,
       {"p", "q", "r"},
       {},
       {"1-1-@2", "1-1-@4", "1-2-@1"}},
      {"type 2: hub-chain instances, ports 1..4",
       HubChain,
       2,
       "",
       {},
       16,
       {"u", "", "", "", "", "", "v"},
       {},
       {}},
      {"type 3: hub-chain instances, ports 4..1",
       HubChain,
       3,
       "",
       {},
       16,
       {"", "", "", "u", "", "v"},
       {},
       {}},
      {"type 5: forced hubs in their order",
       TwoHubs,
       5,
       "",
       {"hub2", "hub1"},
       16,
       {"r", "", "", "", "", "p", "", "q"},
       {},
       {}},
      {"type 5: a USB 3.0 root hub folds both lanes of a socket",
       Usb3RootHub,
       5,
       "",
       {"hc1", "hub1"},
       16,
       {"", "s", "t", "", "", "w"},
       {},
       {}},
      {"type 5: no forced hub places nothing", TwoHubs, 5, "", {}, 16, {}, {}, {}},
  };
}

TEST(HubManagerFillTest, EachHubTypePlacesDrivesInOperatorOrder) {
  for (const FillCase& c : FillCases()) {
    SCOPED_TRACE(c.name);
    platform::testing::InstalledFakeClock clock;
    SimStation sim_station(c.station());
    platform::testing::TempFolder folder;
    std::filesystem::create_directories(folder.path());
    CHubManager manager;
    if (!c.map_file.empty()) {
      const std::string path = folder.path() + "/port.dat";
      std::ofstream(path) << c.map_file;
      ASSERT_TRUE(manager.OpenConfig(path));
    }
    for (const std::string& hub : c.forced) {
      ASSERT_TRUE(manager.AddForcedHub(sim_station.HubPath(hub), hub == "hc1" ? 8 : 4));
    }
    manager.Refresh();
    manager.FindProductionDevices();
    UsbPortTable table;
    table[15].valid = 1;  // left over from an earlier fill
    const std::vector<std::string> expected = Slots(c.expected);
    size_t drives = 0;
    for (const std::string& name : expected) drives += name.empty() ? 0 : 1;
    EXPECT_EQ(manager.FillPortTableForHubType(c.hub_type, &table, c.slots), drives);
    EXPECT_EQ(SlotNames(table), expected);
    std::vector<std::string> ports(c.ports);
    ports.resize(kHubMapSlots);
    std::vector<std::string> traces(c.traces);
    traces.resize(kHubMapSlots);
    const HubConfigFile::SlotList port_list = manager.PortList();
    const HubConfigFile::SlotList trace_list = manager.TraceList();
    EXPECT_EQ(std::vector<std::string>(port_list.begin(), port_list.end()), ports);
    EXPECT_EQ(std::vector<std::string>(trace_list.begin(), trace_list.end()), traces);
  }
}

TEST(HubManagerFillTest, ANullTableOrNoSlotsIsLeftAlone) {
  platform::testing::InstalledFakeClock clock;
  SimStation sim_station(TwoHubs());
  CHubManager manager;
  manager.Refresh();
  manager.FindProductionDevices();
  for (uint32_t type = 0; type < kConfigHubTypeCount; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(manager.FillPortTableForHubType(type, nullptr, 16), 0u);
    UsbPortTable table;
    table[0].valid = 1;
    table[0].device_path = "kept";
    EXPECT_EQ(manager.FillPortTableForHubType(type, &table, 0), 0u);
    EXPECT_EQ(table[0].device_path, "kept");
  }
  EXPECT_TRUE(manager.PortList()[0].empty());
}

// Removing every drive empties the table for every order: the table follows the drives.
TEST(HubManagerFillTest, RemovingEveryDriveEmptiesTheTable) {
  platform::testing::InstalledFakeClock clock;
  sim::Station station = HubChain();
  station.drives.push_back(Drive("chain1", 2, "x"));
  SimStation sim_station(station);
  CHubManager manager;
  // The hub-chain hubs are named by their instance numbers.
  std::string chain1;
  platform::DeviceTree tree = sim_station.Snapshot();
  for (const platform::DeviceNode* hub : tree.Members(platform::DeviceClass::kHub)) {
    const std::string& path = hub->InterfacePath(platform::DeviceClass::kHub);
    if (path.find("#VID_05E3&PID_0608#01#") != std::string::npos) chain1 = path;
  }
  ASSERT_TRUE(manager.AddForcedHub(chain1, 4));
  manager.Refresh();
  EXPECT_EQ(manager.FindProductionDevices(), 3u);
  std::vector<UsbPortTable> tables(kConfigHubTypeCount);
  for (uint32_t type = 0; type < kConfigHubTypeCount; ++type) {
    EXPECT_GE(manager.FillPortTableForHubType(type, &tables[type], 16), 2u) << type;
  }
  for (const sim::StationDrive& drive : station.drives) {
    std::string reason;
    ASSERT_TRUE(sim::UnplugDrive(sim_station.path(), drive.hub, drive.port, &reason)) << reason;
  }
  manager.Refresh();
  EXPECT_EQ(manager.FindProductionDevices(), 0u);
  EXPECT_TRUE(manager.ProductionPorts().empty());
  for (uint32_t type = 0; type < kConfigHubTypeCount; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(manager.FillPortTableForHubType(type, &tables[type], 16), 0u);
    EXPECT_EQ(SlotNames(tables[type]), Slots({}));
  }
}

// "simdrive station create --hubs 2 --ports 4 --drives 2 --usb3": root hub 1, hub1-usb2 2,
// hub2-usb2 3, hub1 4 (port 5), hub2 5 (port 6); drive01 and drive02 on ports 1 and 2 of hub1.
class HubManagerPairingTest : public ::testing::TestWithParam<bool> {
 protected:
  void Scan() {
    manager_.Refresh();
    manager_.FindProductionDevices();
  }
  std::vector<std::string> Fill(uint32_t type) {
    UsbPortTable table;
    manager_.FillPortTableForHubType(type, &table, 16);
    return SlotNames(table);
  }
  void SetUp() override {
    manager_.SetHubPairing(GetParam());
    Scan();
  }

  platform::testing::InstalledFakeClock clock_;
  SimStation station_{sim::StationLayout{2, 4, 2, "ZE260", true}};
  CHubManager manager_;
};

TEST_P(HubManagerPairingTest, PortEntriesFollowADriveToTheOtherHalf) {
  const bool pairing = GetParam();
  EXPECT_EQ(Fill(1), Slots({"drive01", "drive02"}));
  testing::MoveDrive(station_, "hub1", 1, "hub1-usb2", 1);
  // A USB 2.0 drive new to the station is learned under its USB 3.0 location with pairing.
  std::string reason;
  ASSERT_TRUE(sim::PlugDrive(station_.path(), "hub2-usb2", 3, &reason)) << reason;
  Scan();
  if (pairing) {
    EXPECT_EQ(Fill(1), Slots({"drive01", "drive02", "hub2-usb2-3"}));
    EXPECT_EQ(manager_.PortList()[2], "5-3");
  } else {
    EXPECT_EQ(Fill(1), Slots({"", "drive02", "drive01", "hub2-usb2-3"}));
    EXPECT_EQ(manager_.PortList()[2], "2-1");
    EXPECT_EQ(manager_.PortList()[3], "3-3");
  }
  EXPECT_EQ(manager_.PortList()[0], "4-1");
}

TEST_P(HubManagerPairingTest, TracesFollowADriveToTheOtherHalf) {
  const bool pairing = GetParam();
  EXPECT_EQ(Fill(4), Slots({"drive01", "drive02"}));
  EXPECT_EQ(manager_.TraceList()[0], "1-5-@1");
  testing::MoveDrive(station_, "hub1", 1, "hub1-usb2", 1);
  Scan();
  EXPECT_EQ(Fill(4), pairing ? Slots({"drive01", "drive02"}) : Slots({"", "drive02", "drive01"}));
}

TEST_P(HubManagerPairingTest, BothHalvesOfAHubAreOneHubInTheHubList) {
  const bool pairing = GetParam();
  // With pairing the first drive learns the other half of its hub.
  const std::string learned = station_.HubPath(pairing ? "hub1-usb2" : "hub1");
  EXPECT_EQ(manager_.HubList(), std::vector<std::string>{learned});
  EXPECT_EQ(Fill(0), Slots({"drive01", "drive02"}));
  testing::MoveDrive(station_, "hub1", 1, "hub1-usb2", 1);
  std::string reason;
  ASSERT_TRUE(sim::PlugDrive(station_.path(), "hub1", 3, &reason)) << reason;
  Scan();
  if (pairing) {
    EXPECT_EQ(manager_.HubList(), std::vector<std::string>{learned});
    EXPECT_EQ(Fill(0), Slots({"drive01", "drive02", "hub1-3"}));
  } else {
    EXPECT_EQ(manager_.HubList(),
              (std::vector<std::string>{learned, station_.HubPath("hub1-usb2")}));
    EXPECT_EQ(Fill(0), Slots({"", "drive02", "hub1-3", "", "drive01"}));
  }
}

INSTANTIATE_TEST_SUITE_P(PairingOffAndOn, HubManagerPairingTest, ::testing::Bool());

}  // namespace
}  // namespace station
