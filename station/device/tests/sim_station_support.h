#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/station.h"
#include "sim/testing/refusal_rule.h"

namespace station::testing {

// A simulated drive in a folder of its own, under the refusal rule: when the object goes, the
// drive must have refused exactly what the test declared with ExpectRefusals.
class SimDrive {
 public:
  explicit SimDrive(const sim::DriveConfig& config = {}) {
    std::string reason;
    EXPECT_TRUE(sim::CreateDrive(folder(), config, &reason)) << reason;
    rule_.Watch(folder(), sim::testing::WatchFrom::kFirstCommand);
  }
  ~SimDrive() { rule_.Check(); }
  SimDrive(const SimDrive&) = delete;
  SimDrive& operator=(const SimDrive&) = delete;

  std::string folder() const { return folder_.File("drive"); }
  std::string path() const { return "sim:" + folder(); }
  // Declares that the test makes the drive refuse `command` `count` times.
  SimDrive& ExpectRefusals(const std::string& command, uint64_t count) {
    rule_.Watch(folder()).Expect(command, count);
    return *this;
  }

 private:
  platform::testing::TempFolder folder_;
  sim::testing::RefusalRule rule_;
};

// A simulated station in a folder of its own, the process's topology while the object lives.
// Every drive of the station is under the refusal rule, those plugged in or made during the test
// included: when the object goes, each must have refused exactly what the test declared with
// ExpectRefusals.
class SimStation {
 public:
  // Writes the station (drive folders made for drives whose folder starts with "drives/") and
  // puts it in place.
  explicit SimStation(const sim::Station& station) {
    std::string reason;
    for (const sim::StationDrive& drive : station.drives) {
      if (!drive.folder.starts_with("drives/")) continue;
      EXPECT_TRUE(sim::CreateDrive(DriveFolder(drive.folder), sim::DriveConfig{}, &reason))
          << reason;
    }
    EXPECT_TRUE(sim::CreateStation(folder_.path(), station, &reason)) << reason;
    Open();
  }
  explicit SimStation(const sim::StationLayout& layout) {
    std::string reason;
    EXPECT_TRUE(sim::CreateStationLayout(folder_.path(), layout, &reason)) << reason;
    Open();
  }
  ~SimStation() { refusals_.Check(); }
  SimStation(const SimStation&) = delete;
  SimStation& operator=(const SimStation&) = delete;

  // Declares that the test makes the drive in the station's folder `relative` (or any folder
  // given absolute) refuse `command` `count` times.
  void ExpectRefusals(const std::string& relative, const std::string& command, uint64_t count) {
    refusals_.Watch(DriveFolder(relative), sim::testing::WatchFrom::kFirstCommand)
        .Expect(command, count);
  }

  std::string path() const { return folder_.path(); }
  std::string DriveFolder(const std::string& relative) const {
    return (std::filesystem::absolute(folder_.path()) / relative).lexically_normal().string();
  }
  sim::ControllerState StateOf(const std::string& relative) const {
    sim::DriveState state;
    EXPECT_TRUE(sim::LoadDriveState(DriveFolder(relative), &state, nullptr));
    return state.controller_state;
  }
  void SetState(const std::string& relative, sim::ControllerState controller_state) const {
    std::string reason;
    ASSERT_TRUE(sim::UpdateDriveState(
        DriveFolder(relative),
        [&](sim::DriveState& state, std::string*) {
          state.controller_state = controller_state;
          return true;
        },
        &reason))
        << reason;
  }
  // Changes station.ini under its lock, as the tool and the topology's eject do.
  void Update(const std::function<void(sim::Station&)>& change) const {
    std::string reason;
    ASSERT_TRUE(sim::UpdateStation(
        folder_.path(),
        [&](sim::Station& station, std::string*) {
          change(station);
          return true;
        },
        &reason))
        << reason;
  }
  sim::Station Loaded() const {
    sim::Station station;
    EXPECT_TRUE(sim::LoadStation(folder_.path(), &station, nullptr));
    return station;
  }
  platform::DeviceTree Snapshot() const {
    platform::DeviceTree tree;
    EXPECT_TRUE(topology_->Snapshot(tree));
    return tree;
  }
  // The hub whose instance id carries the station name ("&HUB1&"), or the root hub of a
  // controller by its name.
  const platform::DeviceNode* Hub(const platform::DeviceTree& tree, const std::string& name) const {
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const platform::DeviceNode* hub : tree.Members(platform::DeviceClass::kHub)) {
      if (hub->instance_id.find("&" + upper + "&") != std::string::npos) return hub;
    }
    return nullptr;
  }
  std::string HubPath(const std::string& name) const {
    platform::DeviceTree tree = Snapshot();
    const platform::DeviceNode* hub = Hub(tree, name);
    return hub == nullptr ? std::string() : hub->InterfacePath(platform::DeviceClass::kHub);
  }
  // The USB device on a port of a hub, 0 when none.
  platform::DevNode DeviceOn(const std::string& hub, uint32_t port) const {
    platform::DeviceTree tree = Snapshot();
    const platform::DeviceNode* node = Hub(tree, hub);
    if (node == nullptr || port < 1 || port > node->ports.size()) return platform::kNoDevNode;
    return node->ports[port - 1].device;
  }
  platform::DevNode UnitOn(const std::string& hub, uint32_t port) const {
    platform::DeviceTree tree = Snapshot();
    const platform::DeviceNode* device = tree.Find(DeviceOn(hub, port));
    return device == nullptr || device->children.empty() ? platform::kNoDevNode
                                                         : device->children.front();
  }

 private:
  // The station's drives are the test's own, so each is watched from its first command.
  void Open() {
    refusals_.WatchStation(folder_.path(), sim::testing::WatchFrom::kFirstCommand);
    topology_ = platform::OpenUsbTopology("sim:" + folder_.path());
    ASSERT_NE(topology_, nullptr);
    scope_.emplace(*topology_);
  }

  platform::testing::TempFolder folder_;
  std::unique_ptr<platform::UsbTopology> topology_;
  std::optional<platform::ScopedUsbTopology> scope_;
  sim::testing::RefusalRule refusals_;
};

inline sim::StationHub Hub(std::string name, std::string parent, uint32_t port, uint32_t ports,
                           uint16_t bcd_usb, uint16_t vendor_id = 0x5E1A,
                           uint16_t product_id = 0x0304) {
  sim::StationHub hub =
      sim::MakeStationHub(std::move(name), std::move(parent), port, ports, bcd_usb);
  hub.vendor_id = vendor_id;
  hub.product_id = product_id;
  return hub;
}

// A drive on a hub port whose folder the station makes: drives/<name>.
inline sim::StationDrive Drive(const std::string& hub, uint32_t port, const std::string& name) {
  return sim::MakeStationDrive(hub, port, "drives/" + name);
}

}  // namespace station::testing
