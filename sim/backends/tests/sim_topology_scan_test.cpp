// A scan of a simulated station the way the port manager walks it (controller, root hub, every
// hub port, the drives' string descriptors) reads each station file once: the work grows with
// the station, not with its square.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/device_open.h"
#include "platform/hub_request.h"
#include "platform/storage_io.h"
#include "platform/usb_topology.h"
#include "sim/station.h"
#include "sim/testing/flow_test.h"
#include "sim_usb_topology.h"

namespace sim::backends {
namespace {

// Totals since the topology was opened; nothing resets them between the walk and the later
// snapshots, so the later expectations include the earlier reads.
struct Reads {
  int station = 0;
  int drive_configs = 0;
  std::map<std::string, int> per_drive;
};

// The returned loaders hold a reference to the counters, so those must outlive whatever keeps the
// loaders. Each call is counted before the real load runs, so a load that fails counts too.
StationFiles Counting(Reads& reads) {
  StationFiles files;
  files.load_station = [&reads](const std::string& folder, Station* station, std::string* why) {
    ++reads.station;
    return LoadStation(folder, station, why);
  };
  files.load_drive_config = [&reads](const std::string& folder, DriveConfig* config,
                                     std::string* why) {
    ++reads.drive_configs;
    ++reads.per_drive[folder];
    return LoadDriveConfig(folder, config, why);
  };
  return files;
}

// Walks a hub and every hub below it; counts the drives whose string descriptor it read.
void WalkHub(const std::string& hub_path, int* drives, int* queries) {
  // A failed ASSERT leaves only this call of the walk. The caller goes on with its next port, and
  // the test is already marked as failed.
  HANDLE hub = platform::OpenDevice(hub_path.c_str());
  ASSERT_NE(hub, nullptr) << hub_path;
  platform::UsbNodeInformation node;
  ASSERT_TRUE(platform::GetNodeInformation(hub, node));
  ++*queries;
  // Hub ports are numbered from 1, so the last port is number_of_ports() itself.
  for (uint32_t port = 1; port <= node.number_of_ports(); ++port) {
    platform::UsbNodeConnectionInformation connection;
    ASSERT_TRUE(platform::GetNodeConnectionInformation(hub, port, connection));
    ++*queries;
    // An empty port costs one query. A port with a drive costs three: connection, driver key and
    // descriptor.
    if (connection.connection_status() !=
        platform::UsbNodeConnectionInformation::kDeviceConnected) {
      continue;
    }
    std::string key;
    ASSERT_TRUE(platform::GetNodeConnectionDriverKeyName(hub, port, key));
    ++*queries;
    if (connection.device_is_hub()) {
      std::string name;
      ASSERT_TRUE(platform::GetNodeConnectionName(hub, port, name));
      ++*queries;
      // The name comes back without the device prefix that OpenDevice needs, so it is put in front
      // here, as for the root hub.
      WalkHub("\\\\.\\" + name, drives, queries);
      continue;
    }
    platform::UsbDescriptorRequest request;
    request.set_connection_index(port);
    request.set_request_type(platform::kUsbRequestTypeStandardIn);
    request.set_request(platform::kUsbGetDescriptor);
    // The high byte is the descriptor type, 3 for a string, and the low byte is index 0, the list
    // of languages. Four bytes hold its two-byte header and one language id.
    request.set_value(0x0300);
    request.set_length(4);
    ASSERT_TRUE(platform::GetDescriptorFromNodeConnection(hub, request));
    ++*queries;
    ++*drives;
  }
  platform::CloseDrive(hub);
}

using SimTopologyScan = testing::FlowTest;

TEST_F(SimTopologyScan, EachStationFileIsReadOncePerScanWhateverTheStationSize) {
  for (uint32_t hubs : {2u, 8u, 32u}) {
    const std::string station = NewFolder();
    std::string reason;
    // Four drives for each four-port hub fill every port: 8, 32 and 128 drives.
    const uint32_t drives = hubs * 4;
    ASSERT_TRUE(CreateStationLayout(station, {hubs, 4, drives, "ZE260", false}, &reason)) << reason;
    WatchStation(station);
    Reads reads;
    std::unique_ptr<platform::UsbTopology> topology = OpenSimUsbTopology(station, Counting(reads));
    ASSERT_NE(topology, nullptr);
    platform::ScopedUsbTopology scope(*topology);

    HANDLE controller = platform::OpenDevice("\\\\.\\HCD0");
    ASSERT_NE(controller, nullptr);
    std::string root;
    ASSERT_TRUE(platform::GetRootHubName(controller, root));
    platform::CloseDrive(controller);
    int found = 0;
    int queries = 0;
    WalkHub("\\\\.\\" + root, &found, &queries);

    EXPECT_EQ(found, static_cast<int>(drives)) << hubs;
    // Shows that the walk really asked a lot while the files were read once. With 2 hubs and 8
    // drives it takes at least 1 query for the root hub, 4 for each hub and 3 for each drive: 1 +
    // 8 + 24 = 33, just over 32.
    EXPECT_GT(queries, static_cast<int>(4 * drives)) << hubs;
    EXPECT_EQ(reads.station, 1) << hubs;
    EXPECT_EQ(reads.drive_configs, static_cast<int>(drives)) << hubs;

    // A change to the station is seen at the next query, and only then read again.
    ASSERT_TRUE(UnplugDrive(station, "hub1", 1, &reason)) << reason;
    platform::DeviceTree tree;
    // The first snapshot picks up the change and the second must reuse it, so the station count
    // goes from 1 to 2 and not to 3. The drive configurations did not change and are not read
    // again.
    ASSERT_TRUE(topology->Snapshot(tree));
    ASSERT_TRUE(topology->Snapshot(tree));
    EXPECT_EQ(reads.station, 2) << hubs;
    EXPECT_EQ(reads.drive_configs, static_cast<int>(drives)) << hubs;
    EXPECT_EQ(tree.Members(platform::DeviceClass::kDisk).size(), drives - 1) << hubs;
  }
}

}  // namespace
}  // namespace sim::backends
