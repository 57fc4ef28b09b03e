/*
 * Checks how CHubManager finds drives on a simulated station and decides which of them are
 * production drives. Refresh lists the storage ports with their place in the hub tree;
 * FindProductionDevices then sends an INQU command to candidates not yet accepted and moves on
 * those that pass. The first tests compare each record with the place where the drive was plugged
 * in. The probe tests repeat the two calls in rounds and read the drive's own trace file to count
 * the commands that reached it. A fake clock stands in for real time, so waits can be checked to
 * the millisecond.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hub_manager_test_support.h"
#include "platform/error_codes.h"
#include "platform/testing/fake_clock.h"
#include "sim/device_choices.h"
#include "station/device/hub_manager.h"

namespace station {
namespace {

using testing::Drive;
using testing::Hub;
using testing::SimStation;

// Where the scan must find a drive.
struct ExpectedDrive {
  std::string folder;  // relative to the station
  std::string hub;     // station name of the hub or controller
  // Counts from 1 through the hubs in scan order, root hubs included.
  uint32_t hub_number;
  uint32_t hub_ports;
  uint32_t port;
  // The root hub's number, the port taken at each hub on the way down, then "@" and the drive's
  // own port: 1-3-4-@2 is port 2 of a hub on port 4 of a hub on port 3 of root hub 1.
  std::string trace;
  uint8_t kind;
};

struct LocationCase {
  const char* name;
  sim::Station station;
  std::vector<ExpectedDrive> drives;  // in scan order
};

std::vector<LocationCase> LocationCases() {
  std::vector<LocationCase> cases;
  {
    LocationCase c{"a hub on port 2 with a drive on its port 3", {}, {}};
    c.station.controllers = {{"hc1", 4, false}};
    c.station.hubs = {Hub("hub1", "hc1", 2, 4, 0x0200)};
    c.station.drives = {Drive("hub1", 3, "a")};
    c.drives = {{"drives/a", "hub1", 2, 4, 3, "1-2-@3", kStorageKindDisk}};
    cases.push_back(c);
  }
  {
    LocationCase c{"a drive on the second controller's root hub", {}, {}};
    c.station.controllers = {{"hc1", 2, false}, {"hc2", 4, false}};
    c.station.drives = {Drive("hc2", 4, "a")};
    // The first controller's root hub takes number 1 although nothing is plugged into it, so this
    // drive's hub is number 2.
    c.drives = {{"drives/a", "hc2", 2, 4, 4, "2-@4", kStorageKindDisk}};
    cases.push_back(c);
  }
  {
    // Depth first in port order: root hub 1, a 2, b 3 (below a), c 4.
    LocationCase c{"nested hubs", {}, {}};
    c.station.controllers = {{"hc1", 4, false}};
    c.station.hubs = {Hub("a", "hc1", 3, 4, 0x0200), Hub("b", "a", 4, 2, 0x0200),
                      Hub("c", "hc1", 4, 4, 0x0200)};
    c.station.drives = {Drive("hc1", 1, "w"), Drive("a", 1, "x"), Drive("b", 2, "y"),
                        Drive("c", 1, "z")};
    c.drives = {{"drives/w", "hc1", 1, 4, 1, "1-@1", kStorageKindDisk},
                {"drives/x", "a", 2, 4, 1, "1-3-@1", kStorageKindDisk},
                {"drives/y", "b", 3, 2, 2, "1-3-4-@2", kStorageKindDisk},
                {"drives/z", "c", 4, 4, 1, "1-4-@1", kStorageKindDisk}};
    cases.push_back(c);
  }
  {
    LocationCase c{"a CD-ROM unit", {}, {}};
    c.station.controllers = {{"hc1", 4, false}};
    sim::StationDrive cd = Drive("hc1", 2, "cd");
    cd.storage = sim::StationStorage::kCdrom;
    c.station.drives = {cd};
    c.drives = {{"drives/cd", "hc1", 1, 4, 2, "1-@2", kStorageKindCdRom}};
    cases.push_back(c);
  }
  return cases;
}

TEST(HubManagerScanTest, DrivesAreFoundWithHubNumberPortAndTrace) {
  platform::testing::InstalledFakeClock clock;
  for (const LocationCase& c : LocationCases()) {
    // Both ways of finding a drive's device must give the same place in the tree; they differ only
    // in the storage kind and the device node checked below.
    for (bool id_match : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (id_match ? ", by hub and port address" : ""));
      SimStation sim_station(c.station);
      platform::DeviceTree tree = sim_station.Snapshot();
      CHubManager manager;
      manager.SetAltDeviceLookup(id_match);
      manager.Refresh();
      // Refresh alone accepts nothing: the drives wait in the storage-port list until
      // FindProductionDevices probes them.
      EXPECT_EQ(manager.StoragePorts().size(), c.drives.size());
      EXPECT_TRUE(manager.ProductionPorts().empty());
      EXPECT_EQ(manager.FindProductionDevices(), c.drives.size());
      const std::vector<UsbPortRecord> found = manager.ProductionPorts();
      // Stops here on a wrong count, since the loop indexes c.drives by the position in found.
      ASSERT_EQ(found.size(), c.drives.size());
      for (size_t i = 0; i < found.size(); ++i) {
        const ExpectedDrive& want = c.drives[i];
        const UsbPortRecord& got = found[i];
        SCOPED_TRACE(want.folder);
        EXPECT_EQ(got.valid, 1);
        EXPECT_EQ(got.device_path, "sim:" + sim_station.DriveFolder(want.folder));
        EXPECT_EQ(got.hub_name, sim_station.HubPath(want.hub));
        EXPECT_EQ(got.hub_number, want.hub_number);
        EXPECT_EQ(got.hub_port_count, want.hub_ports);
        EXPECT_EQ(got.connection_index, want.port);
        EXPECT_EQ(got.port_trace, want.trace);
        // The address route does not tell a CD-ROM unit from a disk.
        EXPECT_EQ(got.storage_kind, id_match ? kStorageKindDisk : want.kind);
        // The address route ends at the USB device's node, the other route at the storage unit's
        // node.
        EXPECT_EQ(got.device_node, id_match ? sim_station.DeviceOn(want.hub, want.port)
                                            : sim_station.UnitOn(want.hub, want.port));
        const platform::DeviceNode* hub = sim_station.Hub(tree, want.hub);
        ASSERT_NE(hub, nullptr);
        EXPECT_EQ(got.hub_descriptor, hub->descriptor.bytes());
        // Compares two truth values: the descriptor is all zero for a root hub and must not be for
        // an external hub.
        EXPECT_EQ(got.hub_descriptor == UsbDescriptorBytes{},
                  hub->kind == platform::NodeKind::kRootHub);
        const platform::UsbDeviceDescriptor device(got.device_descriptor);
        EXPECT_EQ(device.vendor_id(), sim::choice::kStationVendorId);
        EXPECT_EQ(device.product_id(), sim::choice::kStationDriveProductId);
        EXPECT_TRUE(got.module_list_text.starts_with("INQU")) << got.module_list_text;
        EXPECT_NE(got.module_list_text.find("Kestrova"), std::string::npos);
      }
    }
  }
}

TEST(HubManagerScanTest, HubOnPort2WithDriveOnPort3LearnsLocation2Dash3AndTrace1Dash2At3) {
  platform::testing::InstalledFakeClock clock;
  sim::Station station;
  station.controllers = {{"hc1", 4, false}};
  station.hubs = {Hub("hub1", "hc1", 2, 4, 0x0200)};
  station.drives = {Drive("hub1", 3, "a")};
  SimStation sim_station(station);
  CHubManager manager;
  manager.Refresh();
  manager.FindProductionDevices();
  // HubCount includes the root hub, while HubList below holds just the hub that carries the drive.
  EXPECT_EQ(manager.HubCount(), 2u);
  UsbPortTable table;
  EXPECT_EQ(manager.FillPortTableByPorts(&table, 16), 1u);
  // The two 2s differ in meaning: in the location 2-3 it is the hub's number, in the trace 1-2-@3
  // the port of the root hub that the hub is plugged into.
  EXPECT_EQ(manager.PortList()[0], "2-3");
  EXPECT_EQ(manager.FillPortTableByTraces(&table, 16), 1u);
  EXPECT_EQ(manager.TraceList()[0], "1-2-@3");
  EXPECT_EQ(manager.HubList(), std::vector<std::string>{sim_station.HubPath("hub1")});
  EXPECT_EQ(manager.HubPortCount(sim_station.HubPath("hub1")), 4u);
}

// The rule hits one INQU command only, so the probe in the next round gets a normal answer. For
// kNoAnswer the error code is passed as 0.
sim::FaultRule InquFault(sim::FaultEffect effect, uint32_t os_error) {
  sim::FaultRule rule;
  rule.tag = "INQU";
  rule.effect = effect;
  rule.os_error = os_error;
  rule.count = 1;
  return rule;
}

struct ProbeCase {
  const char* name;
  sim::DriveConfig config;
  // Counts newly accepted drives, so a drive accepted in one round gives 0 in the next.
  std::vector<uint32_t> accepted;  // per round of Refresh and FindProductionDevices
  // Running totals, not counts per round: {1, 2, 2} means one probe in each of the first two
  // rounds and none in the third.
  std::vector<size_t> inquiries;   // INQU commands the drive has seen after each round
  uint32_t first_round_wait_ms;    // the time the first round waited for the drive
};

std::vector<ProbeCase> ProbeCases() {
  std::vector<ProbeCase> cases;
  cases.push_back({"the maker's drive is probed once", {}, {1, 0, 0}, {1, 1, 1}, 0});
  sim::DriveConfig other;
  other.vendor = "Otherco";
  // A refusal is not remembered: the drive answers properly, yet is asked again in every round.
  cases.push_back({"another maker's drive is never accepted", other, {0, 0, 0}, {1, 2, 3}, 0});
  sim::DriveConfig timeout;
  timeout.faults = {InquFault(sim::FaultEffect::kOsError, platform::error::kSemTimeout)};
  cases.push_back(
      {"a failed probe is tried at the next refresh", timeout, {0, 1, 0}, {1, 2, 2}, 0});
  // With the transport's retries on, this error would be repeated at once and the probe pass.
  sim::DriveConfig gen_failure;
  gen_failure.faults = {InquFault(sim::FaultEffect::kOsError, platform::error::kGenFailure)};
  cases.push_back(
      {"the probe runs without the transport's retries", gen_failure, {0, 1, 0}, {1, 2, 2}, 0});
  sim::DriveConfig silent;
  silent.faults = {InquFault(sim::FaultEffect::kNoAnswer, 0)};
  cases.push_back(
      {"a silent drive holds the probe up for 9 s", silent, {0, 1, 0}, {1, 2, 2}, 9000});
  return cases;
}

TEST(HubManagerProbeTest, OnlyTheMakersDrivesPassAndFailedProbesAreRetried) {
  for (const ProbeCase& c : ProbeCases()) {
    SCOPED_TRACE(c.name);
    platform::testing::InstalledFakeClock clock;
    sim::Station station;
    station.controllers = {{"hc1", 4, false}};
    // The folder name must match the one given to MakeTracedDrive below, so that the plugged drive
    // is the one with the case's faults and trace.
    station.drives = {sim::MakeStationDrive("hc1", 2, "traced/a")};
    SimStation sim_station(station);
    const std::string folder = testing::MakeTracedDrive(sim_station, "traced/a", c.config);
    // One manager serves all rounds of a case, because what it remembers from earlier rounds is
    // under test.
    CHubManager manager;
    for (size_t round = 0; round < c.accepted.size(); ++round) {
      SCOPED_TRACE(round);
      const uint64_t before = clock->NowMs();
      manager.Refresh();
      EXPECT_EQ(manager.FindProductionDevices(), c.accepted[round]);
      EXPECT_EQ(testing::InquiriesSeen(folder), c.inquiries[round]);
      if (round == 0) {
        EXPECT_EQ(clock->NowMs() - before, c.first_round_wait_ms);
      }
      // Accepted once, a drive stays a production drive at every later refresh.
      const bool accepted = std::find(c.accepted.begin(), c.accepted.begin() + round + 1, 1u) !=
                            c.accepted.begin() + round + 1;
      // For {0, 1, 0} the drive is absent after round 0 and present after rounds 1 and 2. The
      // storage-port list checked next still holds it in the round that accepts it, and drops it
      // at the following refresh.
      EXPECT_EQ(manager.ProductionPorts().size(), accepted ? 1u : 0u);
      // A drive not accepted waits in the storage-port list.
      EXPECT_EQ(manager.StoragePorts().size(), accepted && c.accepted[round] == 0 ? 0u : 1u);
    }
  }
}

TEST(HubManagerProbeTest, ExcludedSpecialAndUnprobedDevicesAreNeverProbed) {
  platform::testing::InstalledFakeClock clock;
  sim::Station station;
  station.controllers = {{"hc1", 4, false}};
  station.drives = {sim::MakeStationDrive("hc1", 1, "traced/a")};
  SimStation sim_station(station);
  const std::string folder = testing::MakeTracedDrive(sim_station, "traced/a");
  for (bool special : {false, true}) {
    SCOPED_TRACE(special ? "special" : "excluded");
    // Each turn needs a fresh manager, or the exclusion from the first turn would also keep the
    // special device from being probed.
    CHubManager manager;
    if (special) {
      manager.SetSpecialDevice(sim::choice::kStationVendorId, sim::choice::kStationDriveProductId);
    } else {
      manager.AddExcludedDevice(sim::choice::kStationVendorId, sim::choice::kStationDriveProductId);
    }
    manager.Refresh();
    EXPECT_EQ(manager.FindProductionDevices(), 0u);
    // The trace file is shared by all managers in this test and keeps growing, so 0 here and below
    // also covers the earlier steps.
    EXPECT_EQ(testing::InquiriesSeen(folder), 0u);
    EXPECT_EQ(manager.SpecialDevicePath(), special ? "sim:" + folder : "");
  }
  // A drive another run produces keeps its port without a command of the scan.
  {
    CHubManager manager;
    // The path takes the same "sim:" form that the scan puts in device_path.
    manager.SetUnprobedDrives({"sim:" + folder});
    manager.Refresh();
    // The drive counts as found although no INQU was sent to it.
    EXPECT_EQ(manager.FindProductionDevices(), 1u);
    EXPECT_EQ(testing::InquiriesSeen(folder), 0u);
    ASSERT_EQ(manager.ProductionPorts().size(), 1u);
    EXPECT_EQ(manager.ProductionPorts()[0].connection_index, 1u);
  }
  // 0/0 names no special device: the drive is probed.
  CHubManager manager;
  // This step comes last because its probe writes the first INQU to the trace, which would break
  // the zero counts above.
  manager.SetSpecialDevice(0, 0);
  manager.Refresh();
  EXPECT_EQ(manager.FindProductionDevices(), 1u);
}

}  // namespace
}  // namespace station
