#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/station.h"

namespace station::testing {

// A simulated station in a folder of its own, the process's topology while the object lives.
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
    sim::DriveState state;
    ASSERT_TRUE(sim::LoadDriveState(DriveFolder(relative), &state, nullptr));
    state.controller_state = controller_state;
    ASSERT_TRUE(sim::SaveDriveState(DriveFolder(relative), state, nullptr));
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
  void Open() {
    topology_ = platform::OpenUsbTopology("sim:" + folder_.path());
    ASSERT_NE(topology_, nullptr);
    scope_.emplace(*topology_);
  }

  platform::testing::TempFolder folder_;
  std::unique_ptr<platform::UsbTopology> topology_;
  std::optional<platform::ScopedUsbTopology> scope_;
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

}  // namespace station::testing
