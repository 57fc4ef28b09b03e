/*
 * Runs CHubManager against a simulated station and a temporary folder to check how its learned map
 * and its forced hubs are kept, saved and cleared. A map is built in a fixed order: Refresh scans
 * the station, FindProductionDevices accepts the drives, and a fill by ports or traces gives them
 * slots and records where they are. A second manager opened on the same file shows what was
 * carried over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hub_manager_test_support.h"
#include "platform/profile.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "station/device/hub_manager.h"

namespace station {
namespace {

using testing::Hub;
using testing::SimStation;
using testing::SlotNames;
using testing::Slots;

sim::Station OneHub() {
  sim::Station station;
  station.controllers = {{"hc1", 4, false}};
  // The hub sits on port 2 and is also hub number 2, after the root hub's 1, so the drives are at
  // locations 2-1 and 2-3: hub number, then port.
  station.hubs = {Hub("hub1", "hc1", 2, 4, 0x0200)};
  station.drives = {sim::MakeStationDrive("hub1", 1, "drives/a"),
                    sim::MakeStationDrive("hub1", 3, "drives/b")};
  return station;
}

std::string Read(const std::string& file, const char* section, const char* key) {
  char value[512];
  platform::GetPrivateProfileString(section, key, "", value, sizeof value, file.c_str());
  return value;
}

// What one run learns, the next run finds in the map file: the destructor saves it.
TEST(HubManagerConfigTest, TheMapLearnedInOneRunPlacesDrivesInTheNext) {
  platform::testing::InstalledFakeClock clock;
  SimStation sim_station(OneHub());
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const std::string file = folder.path() + "/port.dat";
  {
    // The block ends this manager's life before the file is read below; inside it the map would
    // not be saved yet.
    CHubManager manager;
    EXPECT_FALSE(manager.OpenConfig(file));  // no file yet; the path is kept all the same
    EXPECT_EQ(manager.GetConfigPath(), file);
    manager.Refresh();
    manager.FindProductionDevices();
    UsbPortTable table;
    EXPECT_EQ(manager.FillPortTableByPorts(&table, 16), 2u);
  }
  EXPECT_EQ(Read(file, "HubName", "HUB_0"), sim_station.HubPath("hub1"));
  EXPECT_EQ(Read(file, "HUBConnects", "HUB_0"), "4");
  EXPECT_EQ(Read(file, "HubName", "PORT_0"), "2-1");
  EXPECT_EQ(Read(file, "HubName", "PORT_1"), "2-3");

  // The operator swaps the two slots in the file; the next run follows the file.
  platform::WritePrivateProfileString("HubName", "PORT_0", "2-3", file.c_str());
  platform::WritePrivateProfileString("HubName", "PORT_1", "2-1", file.c_str());
  CHubManager manager;
  ASSERT_TRUE(manager.OpenConfig(file));
  // Checked before Refresh, so the hub can only have come from the file.
  EXPECT_EQ(manager.HubList(), std::vector<std::string>{sim_station.HubPath("hub1")});
  manager.Refresh();
  manager.FindProductionDevices();
  UsbPortTable table;
  EXPECT_EQ(manager.FillPortTableByPorts(&table, 16), 2u);
  // PORT_0 now holds 2-3, where b is plugged, so b takes slot 0 and a slot 1.
  EXPECT_EQ(SlotNames(table), Slots({"b", "a"}));
}

TEST(HubManagerConfigTest, ClearForgetsHubsPortsAndProductionDrives) {
  platform::testing::InstalledFakeClock clock;
  SimStation sim_station(OneHub());
  CHubManager manager;
  manager.Refresh();
  manager.FindProductionDevices();
  UsbPortTable table;
  manager.FillPortTableByTraces(&table, 16);
  manager.FillPortTableByPorts(&table, 16);
  // Without a learned trace here, the empty list after Clear would prove nothing.
  ASSERT_EQ(manager.TraceList()[1], "1-2-@3");
  manager.Clear();
  EXPECT_TRUE(manager.HubList().empty());
  EXPECT_TRUE(manager.ProductionPorts().empty());
  EXPECT_EQ(manager.PortList(), HubConfigFile::SlotList{});
  EXPECT_EQ(manager.TraceList(), HubConfigFile::SlotList{});
  EXPECT_EQ(manager.FillPortTableInScanOrder(&table, 16), 0u);
  // The drives were forgotten, so the next scan probes them again.
  manager.Refresh();
  // The result counts newly accepted drives, so without the Clear it would be 0 here.
  EXPECT_EQ(manager.FindProductionDevices(), 2u);
  EXPECT_EQ(manager.FillPortTableInScanOrder(&table, 16), 2u);
  EXPECT_EQ(SlotNames(table), Slots({"a", "b"}));
}

TEST(HubManagerConfigTest, ForcedHubsNeedANameAPortAndNoTwin) {
  CHubManager manager;
  struct Case {
    const char* name;
    uint32_t ports;
    bool added;
  };
  const Case cases[] = {
      {"\\\\.\\HUB_A", 4, true},  {"", 4, false},
      {"\\\\.\\HUB_B", 0, false}, {"\\\\.\\HUB_A", 7, false},
      {"\\\\.\\HUB_B", 1, true},
  };
  // One manager takes all rows, so their order matters: HUB_B with 0 ports is refused and leaves
  // its name free for the last row, while the second HUB_A leaves the first entry at 4 ports.
  for (const Case& c : cases) {
    EXPECT_EQ(manager.AddForcedHub(c.name, c.ports), c.added) << c.name << " " << c.ports;
  }
  EXPECT_EQ(manager.ForcedHubs(),
            (std::vector<ForcedHub>{{"\\\\.\\HUB_A", 4}, {"\\\\.\\HUB_B", 1}}));
  manager.ClearForcedHubs();
  EXPECT_TRUE(manager.ForcedHubs().empty());
}

TEST(HubManagerConfigTest, SaveConfigNeedsAPathAndSaveConfigAsTakesTheNewOne) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  CHubManager manager;
  EXPECT_FALSE(manager.OpenConfig(""));
  EXPECT_FALSE(manager.SaveConfig());
  const std::string file = folder.path() + "/CONFIGHUB_EX.ini";
  EXPECT_TRUE(manager.SaveConfigAs(file));
  EXPECT_EQ(manager.GetConfigPath(), file);
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace station
