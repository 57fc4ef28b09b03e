// The sorting board note of the port manager: a chain of the hub-chain model found when the
// topology is rebuilt with the scan on.
#include <gtest/gtest.h>

#include "platform/testing/fake_clock.h"
#include "sim_station_support.h"
#include "station/device/hub_manager.h"

namespace station {
namespace {

using testing::Hub;
using testing::SimStation;

sim::Station StationWithHub(uint16_t vendor_id, uint16_t product_id) {
  sim::Station station;
  station.controllers = {{"hc1", 4, false}};
  sim::StationHub hub = Hub("board", "hc1", 1, 4, 0x0200, vendor_id, product_id);
  hub.serial = "01";
  station.hubs = {hub};
  return station;
}

TEST(HubManagerSortBoardTest, FoundOnlyWithTheScanOnAndTheBoardPresent) {
  platform::testing::InstalledFakeClock clock;
  struct Case {
    const char* name;
    uint16_t vendor_id;
    uint16_t product_id;
    bool scan;
    bool found;
  };
  const Case cases[] = {
      {"board, scan on", 0x05E3, 0x0608, true, true},
      {"board, scan off", 0x05E3, 0x0608, false, false},
      {"other hub, scan on", 0x05E3, 0x0610, true, false},
      {"other maker's hub, scan on", 0x5E1A, 0x0608, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimStation sim_station(StationWithHub(c.vendor_id, c.product_id));
    CHubManager manager;
    EXPECT_FALSE(manager.IsSortBoardFound());
    manager.SetSortBoardScan(c.scan);
    manager.Refresh();
    EXPECT_EQ(manager.IsSortBoardFound(), c.found);
  }
}

// The topology is taken once until Clear: switching the scan on afterwards notes the board only
// after the next rebuild, which the window's set-up forces with Clear.
TEST(HubManagerSortBoardTest, NotedAtTheNextTopologyRebuild) {
  platform::testing::InstalledFakeClock clock;
  SimStation sim_station(StationWithHub(0x05E3, 0x0608));
  CHubManager manager;
  manager.Refresh();
  manager.SetSortBoardScan(true);
  manager.Refresh();
  EXPECT_FALSE(manager.IsSortBoardFound());
  manager.Clear();
  manager.Refresh();
  EXPECT_TRUE(manager.IsSortBoardFound());
}

}  // namespace
}  // namespace station
