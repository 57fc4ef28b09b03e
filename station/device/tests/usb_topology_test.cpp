/*
 * Checks how a station's USB tree is turned into numbered hub records, and how the USB 3.0 and USB
 * 2.0 halves of one physical hub are matched. A simulated station or a fake sysfs tree is put in
 * place first, and Build then reads it into the topology. Tests of pairing go on to call
 * SplitByVersion and PairHubs, in that order, before they look at pairs. The last tests use those
 * pairs to carry paths, locations and traces from one half of a hub to the other.
 */
#include "station/device/usb_topology.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/fake_sysfs.h"
#include "platform/testing/temp_folder.h"
#include "sim_station_support.h"
#include "station/device/dev_node.h"

namespace station {
namespace {

using testing::Hub;
using testing::SimStation;

// A root hub with a hub on its port 2 that has a drive on its port 3: the hub is number 2 and
// its trace "1-2-", so the port manager makes the drive's location 2-3 and its trace 1-2-@3.
void ExpectHubOnPort2WithDriveOnPort3(const char* backend, const std::string& drive_path) {
  // The same checks run for two backends, so a failure has to say which one it came from.
  SCOPED_TRACE(backend);
  CUsbTopology topology;
  ASSERT_TRUE(topology.Build());
  // The root hub is counted here although it is USB 2.0 and has no record of its own, so the hub
  // below is looked up by number and not by position.
  EXPECT_EQ(topology.hub_count(), 2u);
  const CUsbHubRecord* hub = nullptr;
  for (const CUsbHubRecord& record : topology.hubs()) {
    if (record.hub_number == 2) hub = &record;
  }
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub->trace, "1-2-");
  EXPECT_EQ(hub->port_on_parent, 2u);
  EXPECT_EQ(hub->parent_port_count, 4u);
  EXPECT_EQ(hub->port_count, 4u);
  EXPECT_NE(hub->dev_node, platform::kNoDevNode);
  EXPECT_EQ(topology.HubNumberOf(hub->hub_path), 2);
  // The parent here is the root hub, and the record then has an all-zero parent descriptor.
  EXPECT_EQ(platform::UsbDeviceDescriptor(hub->parent_descriptor).IsZero(), true);
  std::string path;
  platform::DevNode node = platform::kNoDevNode;
  // The search takes the hub's path and a port on that hub, and gives back both the drive's path
  // and its device node; the node's own address must be that port again.
  ASSERT_TRUE(FindStorageOnHubPort(hub->hub_path, 3, path, node));
  EXPECT_EQ(path, drive_path);
  EXPECT_EQ(GetPortAddress(node), 3u);
}

TEST(UsbTopologyBuildTest, HubOnPort2WithDriveOnPort3OnTheSimulator) {
  sim::Station station;
  // A controller is given by name, root hub ports and whether it is USB 3.0. A hub is given by
  // name, parent, port on the parent, own port count and bcdUSB, with vendor and product id
  // optional.
  station.controllers = {{"hc1", 4, false}};
  station.hubs = {Hub("hub1", "hc1", 2, 4, 0x0200)};
  station.drives = {sim::MakeStationDrive("hub1", 3, "drives/a")};
  SimStation sim_station(station);
  ExpectHubOnPort2WithDriveOnPort3("simulator", "sim:" + sim_station.DriveFolder("drives/a"));
}

TEST(UsbTopologyBuildTest, HubOnPort2WithDriveOnPort3OnALinuxHost) {
  platform::testing::TempFolder folder;
  platform::testing::FakeSysfs sysfs(folder.path());
  sysfs.AddRootHub(1, 0x0200, 4);
  platform::testing::FakeSysfs::Device hub;
  // 9 is the USB device class of hubs.
  hub.device_class = 9;
  hub.ports = 4;
  sysfs.AddDevice("usb1", 2, hub);
  // Sysfs names a device by bus and port path: the hub on port 2 of bus 1 is 1-2, and the drive on
  // its port 3 is 1-2.3.
  sysfs.AddDevice("1-2", 3, platform::testing::FakeSysfs::Device{});
  // The unit has a generic node and a block node; the path expected below is the generic one,
  // /dev/sg1.
  sysfs.AddScsiUnit("1-2.3", 5, 0, 0, "sg1", "sdb");
  std::unique_ptr<platform::UsbTopology> topology =
      platform::OpenUsbTopology("sys:" + sysfs.root());
  ASSERT_NE(topology, nullptr);
  // The checks do not name a backend, so this scope has to stay open while they run.
  platform::ScopedUsbTopology scope(*topology);
  ExpectHubOnPort2WithDriveOnPort3("sysfs", "/dev/sg1");
}

TEST(UsbTopologyBuildTest, HubsAreNumberedDepthFirstAcrossControllers) {
  sim::Station station;
  station.controllers = {{"hc1", 8, true}, {"hc2", 2, false}};
  // The hubs hang as a on port 3 of hc1, b on port 4 of a, c on port 7 of hc1 and d on port 2 of
  // hc2. Depth first means that b is numbered before c.
  station.hubs = {Hub("a", "hc1", 3, 4, 0x0200), Hub("b", "a", 4, 4, 0x0200),
                  Hub("c", "hc1", 7, 4, 0x0300), Hub("d", "hc2", 2, 2, 0x0200)};
  SimStation sim_station(station);
  CUsbTopology topology;
  ASSERT_TRUE(topology.Build());
  // hc1's root hub 1, a 2, b 3, c 4; hc2's root hub 5, d 6. Only a USB 3.0 root hub has a record.
  std::vector<std::tuple<uint32_t, std::string, uint32_t, std::string>> seen;
  for (const CUsbHubRecord& record : topology.hubs()) {
    seen.emplace_back(record.hub_number, record.trace, record.port_on_parent,
                      record.parent_hub_path);
  }
  const std::string root = sim_station.HubPath("hc1");
  // A trace starts with the controller's number and then names the port taken at each level, so b
  // is 1-3-4-. The numbers go from 4 to 6 because the USB 2.0 root hub of hc2 uses up number 5
  // without getting a record.
  const std::vector<std::tuple<uint32_t, std::string, uint32_t, std::string>> expected = {
      {1, "1-", 0, ""},
      {2, "1-3-", 3, root},
      {3, "1-3-4-", 4, sim_station.HubPath("a")},
      {4, "1-7-", 7, root},
      {6, "2-2-", 2, sim_station.HubPath("hc2")},
  };
  EXPECT_EQ(seen, expected);
  // Six hubs are counted against five records, so the count must not be used as the size of the
  // list.
  EXPECT_EQ(topology.hub_count(), 6u);
  EXPECT_EQ(topology.hubs()[0].port_count, 8u);
  EXPECT_EQ(topology.hubs()[0].hub_path, root);
  // The hub's own descriptor is the parent descriptor of the hubs below it.
  EXPECT_EQ(topology.hubs()[2].parent_descriptor, topology.hubs()[1].descriptor);
  EXPECT_EQ(topology.hubs()[1].VendorId(), 0x5E1A);
  EXPECT_EQ(topology.HubNumberOf(sim_station.HubPath("d")), 6);
  // An unknown path and an empty one both give -1, which no hub has as its number.
  EXPECT_EQ(topology.HubNumberOf("NO_SUCH_HUB"), -1);
  EXPECT_EQ(topology.HubNumberOf(""), -1);
}

TEST(UsbTopologyBuildTest, TheHubChainModelIsSeenOnlyWhenDetectionIsOn) {
  sim::Station station;
  station.controllers = {{"hc1", 4, false}};
  // The vendor id, product id and serial given here reappear in the hub path that is checked at
  // the end.
  sim::StationHub chain = Hub("chain", "hc1", 1, 4, 0x0200, 0x05E3, 0x0608);
  chain.serial = "01";
  station.hubs = {chain};
  SimStation sim_station(station);
  CUsbTopology topology;
  ASSERT_TRUE(topology.Build());
  EXPECT_FALSE(topology.HubChainSeen());
  // Detection is off until it is asked for, and the tree is built again after switching it on.
  topology.SetHubChainDetection(true);
  ASSERT_TRUE(topology.Build());
  EXPECT_TRUE(topology.HubChainSeen());
  EXPECT_NE(topology.hubs()[0].hub_path.find("#VID_05E3&PID_0608#01#"), std::string::npos);
}

// One station and the pairs it must give. The station is held as a function, so it is made when
// its case runs.
struct PairingCase {
  const char* name;
  std::function<sim::Station()> station;
  // Pairs as (kind, first hub, second hub) by station name.
  std::vector<std::tuple<uint32_t, std::string, std::string>> pairs;
};

// The rules are tried under a single controller whose root hub is USB 3.0, with both halves of a
// hub in the same tree.
sim::Station Usb3Root(uint32_t ports, std::vector<sim::StationHub> hubs) {
  sim::Station station;
  station.controllers = {{"hc1", ports, true}};
  station.hubs = std::move(hubs);
  return station;
}

std::vector<PairingCase> PairingCases() {
  // In the last case x, y and z are of one model but on ports 5, 6 and 3, so none mirrors another.
  // h3a, h3b and h2 each sit on port 1 below them and both USB 3.0 hubs would fit h2; h3a takes it
  // and h3b stays without a partner.
  return {
      {"kind 1: same parent, mirrored port",
       [] {
         // An eight-port root hub has two lanes of four ports, so port 5 mirrors port 1.
         return Usb3Root(8, {Hub("h3", "hc1", 5, 4, 0x0300), Hub("h2", "hc1", 1, 4, 0x0200)});
       },
       {{1, "h3", "h2"}}},
      {"no pair off the mirrored port",
       [] {
         // Port 2 is mirrored by 6, not by 5, so the same two hubs no longer match.
         return Usb3Root(8, {Hub("h3", "hc1", 5, 4, 0x0300), Hub("h2", "hc1", 2, 4, 0x0200)});
       },
       {}},
      {"no pair between models",
       [] {
         // The ports match as in the first case, but the product ids differ.
         return Usb3Root(
             8, {Hub("h3", "hc1", 5, 4, 0x0300), Hub("h2", "hc1", 1, 4, 0x0200, 0x5E1A, 0x0999)});
       },
       {}},
      {"kind 2: halves of a nested hub on the halves of a hub",
       [] {
         // q3 and q2 are on port 2 of p3 and p2. Below two halves that belong together the port
         // number is the same on both sides and is not mirrored.
         return Usb3Root(8, {Hub("p3", "hc1", 5, 4, 0x0300), Hub("p2", "hc1", 1, 4, 0x0200),
                             Hub("q3", "p3", 2, 4, 0x0300, 0x5E1A, 0x0555),
                             Hub("q2", "p2", 2, 4, 0x0200, 0x5E1A, 0x0555)});
       },
       {{1, "p3", "p2"}, {2, "q3", "q2"}}},
      {"kind 3: on a root hub, the USB 2.0 half on the mirrored port of any hub",
       [] {
         // h3 is on port 2 of the root hub, and h2 is on port 6 of an eight-port hub of another
         // model: 2 + 4 = 6.
         return Usb3Root(
             8, {Hub("h3", "hc1", 2, 4, 0x0300), Hub("other", "hc1", 1, 8, 0x0200, 0x5E1A, 0x0777),
                 Hub("h2", "other", 6, 4, 0x0200)});
       },
       {{3, "h3", "h2"}}},
      {"bcdUSB 0x0210 is in neither list",
       [] {
         // The ports mirror each other, so the version alone prevents a pair.
         return Usb3Root(8, {Hub("h3", "hc1", 5, 4, 0x0300), Hub("h21", "hc1", 1, 4, 0x0210)});
       },
       {}},
      {"kind 6: the USB 2.0 hub hangs on a hub below a USB 3.0 hub on port 1 of five",
       [] {
         // No two product ids agree in this station, so a3 and b2 are matched by where they hang:
         // a3 on port 1 of the five-port hub, r below a3, and b2 below r.
         return Usb3Root(8, {Hub("five", "hc1", 5, 5, 0x0300, 0x5E1A, 0x0005),
                             Hub("a3", "five", 1, 4, 0x0300, 0x5E1A, 0x0A03),
                             Hub("r", "a3", 2, 4, 0x0200, 0x5E1A, 0x0B00),
                             Hub("b2", "r", 1, 4, 0x0200, 0x5E1A, 0x0C00)});
       },
       {{6, "a3", "b2"}}},
      {"two USB 3.0 hubs never share one USB 2.0 half",
       [] {
         // Both USB 3.0 halves sit on port 1 of a parent of one model; one USB 2.0 hub does too.
         return Usb3Root(
             8, {Hub("x", "hc1", 5, 4, 0x0300, 0x5E1A, 0x0100),
                 Hub("y", "hc1", 6, 4, 0x0300, 0x5E1A, 0x0100),
                 Hub("z", "hc1", 3, 4, 0x0200, 0x5E1A, 0x0100), Hub("h3a", "x", 1, 4, 0x0300),
                 Hub("h3b", "y", 1, 4, 0x0300), Hub("h2", "z", 1, 4, 0x0200)});
       },
       {{2, "h3a", "h2"}}},
  };
}

TEST(UsbTopologyPairingTest, RulesPairTheHalvesOfOneHub) {
  for (const PairingCase& pairing : PairingCases()) {
    SCOPED_TRACE(pairing.name);
    SimStation sim_station(pairing.station());
    CUsbTopology topology;
    ASSERT_TRUE(topology.Build());
    // Pairing works on the lists by version, so the split has to come first.
    topology.SplitByVersion();
    topology.PairHubs();
    std::vector<std::tuple<uint32_t, std::string, std::string>> pairs;
    for (const CUsbHubPair& pair : topology.pairs()) {
      // A pair points back to its topology, so it must not be used after that topology is gone.
      EXPECT_EQ(pair.topology, &topology);
      // The first half of a pair is the USB 3.0 hub and the second the USB 2.0 hub.
      EXPECT_EQ(pair.first.BcdUsb(), 0x0300);
      EXPECT_EQ(pair.second.BcdUsb(), 0x0200);
      EXPECT_EQ(pair.first.paired, 1);
      std::string first, second;
      // Paths are turned back into station names. A half that matches no hub leaves its name empty
      // and fails the comparison below.
      for (const sim::StationHub& hub : sim_station.Loaded().hubs) {
        if (sim_station.HubPath(hub.name) == pair.first.hub_path) first = hub.name;
        if (sim_station.HubPath(hub.name) == pair.second.hub_path) second = hub.name;
      }
      pairs.emplace_back(pair.kind, first, second);
    }
    // The order counts as well: the parents' pair of kind 1 comes before the kind 2 pair that
    // rests on it.
    EXPECT_EQ(pairs, pairing.pairs);
    for (const CUsbHubRecord& hub : topology.usb20_hubs()) EXPECT_EQ(hub.BcdUsb(), 0x0200);
  }
}

TEST(UsbTopologyPairingTest, AUsb3RootHubNumberOneTakesTheRateMatchingHubAsSpecialPair) {
  // Both runs use the same vendor and product id and the same port, so the port count alone
  // decides whether there is a special pair.
  for (uint32_t rate_matching_ports : {8u, 6u}) {
    SCOPED_TRACE(rate_matching_ports);
    SimStation sim_station(
        Usb3Root(4, {Hub("rmh", "hc1", 1, rate_matching_ports, 0x0200, 0x8087, 0x0024)}));
    CUsbTopology topology;
    ASSERT_TRUE(topology.Build());
    topology.SplitByVersion();
    topology.PairHubs();
    ASSERT_EQ(topology.root_hubs().size(), 1u);
    // The root hub is listed by itself in both runs, apart from the ordinary pairs, which stay
    // empty.
    EXPECT_EQ(topology.root_hubs()[0].kind, kPairRootHubAlone);
    EXPECT_EQ(topology.root_hubs()[0].first.hub_path, sim_station.HubPath("hc1"));
    EXPECT_TRUE(topology.pairs().empty());
    if (rate_matching_ports == 8) {
      ASSERT_TRUE(topology.special_pair().has_value());
      EXPECT_EQ(topology.special_pair()->kind, kPairRootHubWithRateMatchingHub);
      EXPECT_EQ(topology.special_pair()->second.hub_path, sim_station.HubPath("rmh"));
      // The special pair serves partner lookups too, although it is not among the pairs.
      EXPECT_EQ(topology.PartnerPath(sim_station.HubPath("hc1")), sim_station.HubPath("rmh"));
    } else {
      EXPECT_FALSE(topology.special_pair().has_value());
    }
  }
}

// "simdrive station create --hubs 2 --ports 4 --usb3": hub numbers 1 root, 2 hub1-usb2 (port 1),
// 3 hub2-usb2 (port 2), 4 hub1 (port 5), 5 hub2 (port 6).
class UsbTopologyPartnerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on both pairs
  // being there.
  void SetUp() override {
    ASSERT_TRUE(topology_.Build());
    topology_.SplitByVersion();
    topology_.PairHubs();
    ASSERT_EQ(topology_.pairs().size(), 2u);
  }
  // Declared before topology_, so the simulated station is in place when Build runs and outlives
  // the topology.
  SimStation station_{sim::StationLayout{2, 4, 2, "ZE260", true}};
  CUsbTopology topology_;
};

TEST_F(UsbTopologyPartnerTest, LocationsAndTracesMoveToThePartnerHalf) {
  EXPECT_EQ(topology_.PartnerPath(station_.HubPath("hub1")), station_.HubPath("hub1-usb2"));
  EXPECT_EQ(topology_.PartnerPath(station_.HubPath("hub2-usb2")), station_.HubPath("hub2"));
  EXPECT_EQ(topology_.PartnerPath(""), "");
  // The root hub has no partner here, and the result is empty just as for an empty path.
  EXPECT_EQ(topology_.PartnerPath(station_.HubPath("hc1")), "");

  // A location is a hub number and a port. On a paired hub the number changes and the port stays:
  // 4-3 is port 3 of hub1, whose other half is hub 2, giving 2-3. On the root hub the number stays
  // and the port moves by four.
  const std::tuple<const char*, const char*> locations[] = {
      {"4-3", "2-3"},
      {"2-1", "4-1"},
      {"5-4", "3-4"},
      // The USB 3.0 root hub carries both lanes: port 2 and port 6 are one socket.
      {"1-2", "1-6"},
      {"1-7", "1-3"},
      // Nothing to map: no such hub, not a location, a port past the root hub.
      {"9-1", ""},
      {"4", ""},
      {"4-x", ""},
      {"1-9", ""},
      {"4-0", ""},
  };
  for (const auto& [location, partner] : locations) {
    EXPECT_EQ(topology_.PartnerLocation(location, "1-1"), partner) << location;
  }
  // The ports before the @ lead to the hub, and the one after it is the port on that hub. 1-5-@3
  // becomes 1-1-@3 because the hub is on the mirrored root port, while 1-@2 is a port of the root
  // hub itself and becomes 1-@6. A trace without a port after the @ has no partner.
  const std::tuple<const char*, const char*> traces[] = {
      {"1-5-@3", "1-1-@3"}, {"1-2-@4", "1-6-@4"}, {"1-@2", "1-@6"},
      {"1-9-@1", ""},       {"1-5-", ""},         {"1-5-@", ""},
  };
  for (const auto& [trace, partner] : traces) {
    EXPECT_EQ(topology_.PartnerTrace(trace), partner) << trace;
  }
}

TEST_F(UsbTopologyPartnerTest, APairAnswersForBothItsHalves) {
  // The first pair is hub1, with hub number 4 as its USB 3.0 half and 2 as its USB 2.0 half.
  const CUsbHubPair& pair = topology_.pairs()[0];
  EXPECT_EQ(pair.kind, kPairSameParentMirroredPort);
  EXPECT_TRUE(pair.ContainsHubNumber(4));
  EXPECT_TRUE(pair.ContainsHubNumber(2));
  EXPECT_FALSE(pair.ContainsHubNumber(0));
  EXPECT_EQ(pair.PartnerHubNumber(4), 2u);
  // Hub 3 belongs to the other pair, so there is no value rather than a number such as 0.
  EXPECT_EQ(pair.PartnerHubNumber(3), std::nullopt);
  EXPECT_TRUE(pair.ContainsTrace("1-1-"));
  // The whole trace has to match; the beginning of one is not enough.
  EXPECT_FALSE(pair.ContainsTrace("1-"));
  // The pair maps the trace of a hub, without a port, whereas the topology's PartnerTrace wants
  // the port after the @.
  EXPECT_EQ(pair.PartnerTrace("1-5-"), "1-1-");
  // A part of the hub path is enough to find it. An empty string is refused explicitly, since it
  // would be found in any path.
  EXPECT_TRUE(pair.ContainsPath("5&HUB1&0"));
  EXPECT_FALSE(pair.ContainsPath(""));
  CUsbHubRecord record;
  EXPECT_FALSE(topology_.FindHubByPath("", record));
  ASSERT_TRUE(topology_.FindHubByPath("5&HUB2-USB2&0", record));
  EXPECT_EQ(record.hub_number, 3u);
}

}  // namespace
}  // namespace station
