#include "sim_usb_topology.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/backend/device_ids.h"
#include "platform/backend/node_registry.h"
#include "platform/backend/topology_events.h"
#include "platform/backend/wake_sources.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "sim/drive_config.h"
#include "sim/drive_power.h"
#include "sim/station.h"

// The device tree of a simulated station. Node keys name what a node stands for in station.ini:
//   "hc:NAME", "roothub:NAME", "hub:NAME", "usb:OWNER:PORT:FOLDER", "unit:OWNER:PORT:FOLDER"
// where OWNER is the hub or controller whose port carries the drive.
namespace sim::backends {

using namespace platform;

namespace {

constexpr uint16_t kDeviceRelease = 0x0100;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

UsbDeviceDescriptor Descriptor(uint16_t bcd_usb, uint8_t device_class, uint16_t vendor_id,
                               uint16_t product_id, bool strings, bool serial) {
  UsbDeviceDescriptor descriptor;
  auto& bytes = descriptor.bytes();
  bytes[UsbDeviceDescriptor::kLengthOffset] = UsbDeviceDescriptor::kSize;
  bytes[UsbDeviceDescriptor::kDescriptorTypeOffset] = UsbDeviceDescriptor::kDeviceDescriptorType;
  descriptor.set_bcd_usb(bcd_usb);
  bytes[UsbDeviceDescriptor::kDeviceClassOffset] = device_class;
  // Hubs: protocol 3 for a USB 3.0 hub, 1 for a high-speed hub with one transaction translator.
  if (device_class == UsbDeviceDescriptor::kHubClass) {
    bytes[UsbDeviceDescriptor::kDeviceProtocolOffset] = bcd_usb >= 0x0300 ? 3 : 1;
  }
  // USB 3.x gives the packet size as a power of two.
  bytes[UsbDeviceDescriptor::kMaxPacketSize0Offset] = bcd_usb >= 0x0300 ? 9 : 64;
  descriptor.set_vendor_id(vendor_id);
  descriptor.set_product_id(product_id);
  descriptor.set_bcd_device(kDeviceRelease);
  bytes[UsbDeviceDescriptor::kManufacturerIndexOffset] = strings ? 1 : 0;
  bytes[UsbDeviceDescriptor::kProductIndexOffset] = strings ? 2 : 0;
  bytes[UsbDeviceDescriptor::kSerialNumberIndexOffset] = serial ? 3 : 0;
  bytes[UsbDeviceDescriptor::kNumConfigurationsOffset] = 1;
  return descriptor;
}

// What a node key names.
struct KeyParts {
  std::string kind;   // "hc", "roothub", "hub", "usb", "unit", "root"
  std::string name;   // the controller, hub or port owner
  uint32_t port = 0;  // usb, unit
  std::string folder;
};

// When and where a file was last written. The simulator replaces its files by renaming a new
// one over them, which always gives another inode; a file written in place gets another size or
// modification time, unless rewritten at the same size within one tick of the file system clock.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> StampOf(const std::filesystem::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  constexpr int64_t kNsPerSecond = 1000000000;
  return FileStamp{status.st_dev, status.st_ino, status.st_size,
                   status.st_mtim.tv_sec * kNsPerSecond + status.st_mtim.tv_nsec,
                   status.st_ctim.tv_sec * kNsPerSecond + status.st_ctim.tv_nsec};
}

struct CachedConfig {
  bool read = false;
  std::optional<FileStamp> stamp;
  bool known = false;
  sim::DriveConfig config;
};

KeyParts ParseKey(const std::string& key) {
  KeyParts parts;
  size_t first = key.find(':');
  parts.kind = key.substr(0, first);
  if (first == std::string::npos) return parts;
  size_t second = key.find(':', first + 1);
  parts.name = key.substr(first + 1, second - first - 1);
  if (second == std::string::npos) return parts;
  size_t third = key.find(':', second + 1);
  if (third == std::string::npos) return parts;
  parts.port = static_cast<uint32_t>(std::stoul(key.substr(second + 1, third - second - 1)));
  parts.folder = key.substr(third + 1);
  return parts;
}

class SimUsbTopology final : public UsbTopology {
 public:
  SimUsbTopology(std::string folder, StationFiles files)
      : folder_(std::move(folder)), files_(std::move(files)) {}

  std::string Where() const override { return "sim:" + folder_; }

  bool Snapshot(DeviceTree& tree) override {
    std::lock_guard lock(mutex_);
    if (!Refresh()) return false;
    tree = cached_tree_;
    return true;
  }

  bool Restart(DevNode node) override {
    sim::Station station;
    KeyParts key;
    if (!Locate(node, &station, &key)) return false;
    std::vector<const sim::StationDrive*> drives;
    if (key.kind == "usb" || key.kind == "unit") {
      drives.push_back(sim::FindStationDrive(station, key.name, key.port));
    } else if (key.kind == "hc" || key.kind == "roothub" || key.kind == "hub") {
      CollectDrives(station, key.name, &drives);
    } else {
      SetLastError(error::kNotSupported);
      return false;
    }
    for (const sim::StationDrive* drive : drives) {
      std::string reason;
      if (!sim::PowerCycleDrive(sim::StationDriveFolder(folder_, *drive), &reason)) {
        SetLastError(error::kGenFailure);
        return false;
      }
    }
    return true;
  }

  bool SetEnabled(DevNode node, bool enabled) override {
    sim::Station station;
    KeyParts key;
    // A disabled hub stays in the tree, so it can be found to enable it again.
    if (!Locate(node, &station, &key)) return false;
    if (key.kind != "hub") {
      SetLastError(error::kNotSupported);
      return false;
    }
    std::string reason;
    if (!sim::SetHubEnabled(folder_, key.name, enabled, &reason)) {
      SetLastError(error::kAccessDenied);
      return false;
    }
    return true;
  }

  bool Eject(DevNode node) override {
    sim::Station station;
    KeyParts key;
    if (!Locate(node, &station, &key)) return false;
    if (key.kind != "usb" && key.kind != "unit") {
      SetLastError(error::kNotSupported);
      return false;
    }
    std::string reason;
    if (!sim::UnplugDrive(folder_, key.name, key.port, &reason)) {
      SetLastError(error::kAccessDenied);
      return false;
    }
    return true;
  }

  // Every snapshot follows the station file as it is now, so a present node has nothing left to
  // look for.
  bool Reenumerate(DevNode node) override {
    sim::Station station;
    KeyParts key;
    return Locate(node, &station, &key);
  }

  std::unique_ptr<TopologyEvents> Watch() override {
    return std::make_unique<SnapshotEvents>(*this, WatchFolder(folder_));
  }

 private:
  // Brings the cached station and tree up to the station file as it is now. The file is read
  // again only when it changed (another stamp); a drive's drive.ini is read when its drive first
  // appears in a tree or its own stamp changed. So a scan, which asks for a snapshot at every
  // hub query, reads each file once and grows with the station, not with its square.
  bool Refresh() {
    std::optional<FileStamp> stamp =
        StampOf(std::filesystem::path(folder_) / sim::kStationFileName);
    if (!stamp) {
      cached_stamp_.reset();
      SetLastError(error::kFileNotFound);
      return false;
    }
    if (cached_stamp_ == stamp) return true;
    sim::Station station;
    std::string reason;
    if (!files_.load_station(folder_, &station, &reason)) {
      cached_stamp_.reset();
      SetLastError(error::kFileNotFound);
      return false;
    }
    DeviceTree tree;
    Build(station, tree);
    cached_station_ = std::move(station);
    cached_tree_ = std::move(tree);
    cached_stamp_ = stamp;
    return true;
  }

  // The station and what the node stands for, when the node is in the tree now.
  bool Locate(DevNode node, sim::Station* station, KeyParts* key) {
    std::string text;
    std::lock_guard lock(mutex_);
    if (!Refresh()) return false;
    if (cached_tree_.Find(node) == nullptr || !registry_.KeyOf(node, &text)) {
      SetLastError(error::kDeviceNotConnected);
      return false;
    }
    *station = cached_station_;
    *key = ParseKey(text);
    return true;
  }

  // What drive.ini says a drive is, read again only when the file changed.
  const CachedConfig& ConfigOf(const std::string& folder) {
    std::optional<FileStamp> stamp = StampOf(std::filesystem::path(folder) / sim::kConfigFileName);
    CachedConfig& cached = configs_[folder];
    if (!cached.read || cached.stamp != stamp) {
      cached.read = true;
      cached.stamp = stamp;
      cached.config = sim::DriveConfig{};
      cached.known = stamp && files_.load_drive_config(folder, &cached.config, nullptr);
    }
    return cached;
  }

  // The plugged drives on the ports of a hub or root hub and of every hub below it.
  static void CollectDrives(const sim::Station& station, const std::string& owner,
                            std::vector<const sim::StationDrive*>* drives) {
    for (const sim::StationDrive& drive : station.drives) {
      if (drive.hub == owner && drive.plugged) drives->push_back(&drive);
    }
    for (const sim::StationHub& hub : station.hubs) {
      if (hub.parent == owner) CollectDrives(station, hub.name, drives);
    }
  }

  struct Walk {
    const sim::Station& station;
    DeviceTree& tree;
    uint8_t next_address = 1;
  };

  void Build(const sim::Station& station, DeviceTree& tree) {
    DeviceNode root;
    root.id = registry_.IdOf("root");
    root.kind = NodeKind::kRoot;
    root.instance_id = std::string(ids::kRootId);
    root.driver_key = ids::DriverKey(NodeKind::kRoot, root.id);
    root.description = "Simulated station";
    tree.Add(std::move(root));
    for (const sim::StationController& controller : station.controllers) {
      Walk walk{station, tree};
      AddController(walk, controller);
    }
    LinkPeers(station, tree);
  }

  void AddController(Walk& walk, const sim::StationController& controller) {
    const std::string name = Upper(controller.name);
    DeviceNode hc;
    hc.id = registry_.IdOf("hc:" + controller.name);
    hc.parent = walk.tree.root();
    hc.kind = NodeKind::kHostController;
    hc.instance_id = ids::HostControllerId(
        controller.usb3 ? "VEN_5E1A&DEV_0030" : "VEN_5E1A&DEV_0020", "3&" + name + "&0");
    hc.driver_key = ids::DriverKey(hc.kind, hc.id);
    hc.description =
        controller.usb3 ? "Simulated USB 3.0 host controller" : "Simulated USB 2.0 host controller";
    hc.SetInterfacePath(DeviceClass::kHostController,
                        ids::InterfacePath(hc.instance_id, ids::kHostControllerInterface));
    DevNode hc_id = walk.tree.Add(std::move(hc)).id;

    DeviceNode root_hub;
    root_hub.id = registry_.IdOf("roothub:" + controller.name);
    root_hub.parent = hc_id;
    root_hub.kind = NodeKind::kRootHub;
    root_hub.instance_id = ids::RootHubId(controller.usb3 ? 0x0300 : 0x0200, "4&" + name + "&0");
    root_hub.driver_key = ids::DriverKey(root_hub.kind, root_hub.id);
    root_hub.description = controller.usb3 ? "USB Root Hub (USB 3.0)" : "USB Root Hub";
    root_hub.SetInterfacePath(DeviceClass::kHub,
                              ids::InterfacePath(root_hub.instance_id, ids::kHubInterface));
    root_hub.usb_address = walk.next_address++;
    const uint32_t half = controller.ports / 2;
    for (uint32_t p = 1; p <= controller.ports; ++p) {
      HubPort port{p};
      if (controller.usb3) {
        port.peer_hub = root_hub.id;
        port.peer_port = p > half ? p - half : p + half;
      }
      root_hub.ports.push_back(port);
    }
    DevNode root_hub_id = walk.tree.Add(std::move(root_hub)).id;
    AddPorts(walk, controller.name, root_hub_id, [&](uint32_t p) {
      return controller.usb3 && p > half ? uint16_t{0x0300} : uint16_t{0x0200};
    });
  }

  // The devices on every port of a hub, in port order. lane_bcd gives the USB version that a
  // drive on a port reports.
  template <typename LaneBcd>
  void AddPorts(Walk& walk, const std::string& owner, DevNode hub_id, LaneBcd lane_bcd) {
    const size_t port_count = walk.tree.Find(hub_id)->ports.size();
    for (uint32_t p = 1; p <= port_count; ++p) {
      DevNode device = kNoDevNode;
      for (const sim::StationHub& hub : walk.station.hubs) {
        if (hub.parent == owner && hub.port == p) device = AddHub(walk, hub, hub_id);
      }
      const sim::StationDrive* drive = sim::FindStationDrive(walk.station, owner, p);
      if (device == kNoDevNode && drive != nullptr && drive->plugged) {
        device = AddDrive(walk, *drive, hub_id, lane_bcd(p));
      }
      walk.tree.FindMutable(hub_id)->ports[p - 1].device = device;
    }
  }

  DevNode AddHub(Walk& walk, const sim::StationHub& hub, DevNode parent) {
    DeviceNode node;
    node.id = registry_.IdOf("hub:" + hub.name);
    node.parent = parent;
    node.kind = NodeKind::kHub;
    node.instance_id = ids::UsbDeviceId(
        hub.vendor_id, hub.product_id,
        ids::IsPlainSerial(hub.serial) ? hub.serial : "5&" + Upper(hub.name) + "&0");
    node.driver_key = ids::DriverKey(node.kind, node.id);
    node.description = hub.bcd_usb >= 0x0300 ? "USB 3.0 Hub" : "USB Hub";
    node.SetInterfacePath(DeviceClass::kHub,
                          ids::InterfacePath(node.instance_id, ids::kHubInterface));
    node.SetInterfacePath(DeviceClass::kUsbDevice,
                          ids::InterfacePath(node.instance_id, ids::kUsbDeviceInterface));
    node.address = hub.port;
    node.status = kNodeDisableable | kNodeRemovable;
    if (hub.problem != 0 || !hub.enabled) {
      node.status |= kNodeHasProblem;
      node.problem = hub.problem != 0 ? hub.problem : kProblemDisabled;
    }
    node.descriptor = Descriptor(hub.bcd_usb, UsbDeviceDescriptor::kHubClass, hub.vendor_id,
                                 hub.product_id, false, !hub.serial.empty());
    node.usb_address = walk.next_address++;
    node.configuration = 1;
    node.speed = hub.bcd_usb >= 0x0300 ? UsbSpeed::kSuper : UsbSpeed::kHigh;
    for (uint32_t p = 1; p <= hub.ports; ++p) node.ports.push_back(HubPort{p});
    DevNode id = walk.tree.Add(std::move(node)).id;
    // A hub with a problem runs nothing on its ports.
    if (hub.enabled && hub.problem == 0) {
      AddPorts(walk, hub.name, id, [&](uint32_t) { return hub.bcd_usb; });
    }
    return id;
  }

  DevNode AddDrive(Walk& walk, const sim::StationDrive& drive, DevNode parent, uint16_t lane_bcd) {
    const std::string folder = sim::StationDriveFolder(folder_, drive);
    const std::string where = drive.hub + ":" + std::to_string(drive.port) + ":" + folder;
    const uint16_t bcd_usb = lane_bcd >= 0x0300 ? 0x0300 : 0x0200;
    const std::string instance =
        ids::IsPlainSerial(drive.serial)
            ? drive.serial
            : "6&" + Upper(drive.hub) + "&" + std::to_string(drive.port) + "&0";
    DeviceNode usb;
    usb.id = registry_.IdOf("usb:" + where);
    usb.parent = parent;
    usb.kind = NodeKind::kUsbDevice;
    usb.instance_id = ids::UsbDeviceId(drive.vendor_id, drive.product_id, instance);
    usb.driver_key = ids::DriverKey(usb.kind, usb.id);
    usb.description = "USB Mass Storage Device";
    usb.SetInterfacePath(DeviceClass::kUsbDevice,
                         ids::InterfacePath(usb.instance_id, ids::kUsbDeviceInterface));
    usb.address = drive.port;
    usb.status = kNodeDisableable | kNodeRemovable;
    usb.descriptor =
        Descriptor(bcd_usb, 0, drive.vendor_id, drive.product_id, true, !drive.serial.empty());
    usb.usb_address = walk.next_address++;
    usb.configuration = 1;
    usb.speed = bcd_usb >= 0x0300 ? UsbSpeed::kSuper : UsbSpeed::kHigh;
    DevNode usb_id = walk.tree.Add(std::move(usb)).id;

    // The unit names what drive.ini says the drive is; a folder without one still shows the
    // unit, and opening it fails.
    const CachedConfig& cached = ConfigOf(folder);
    const sim::DriveConfig& config = cached.config;
    const bool known = cached.known;
    const bool cdrom = drive.storage == sim::StationStorage::kCdrom;
    DeviceNode unit;
    unit.id = registry_.IdOf("unit:" + where);
    unit.parent = usb_id;
    unit.kind = cdrom ? NodeKind::kCdrom : NodeKind::kDisk;
    unit.instance_id = ids::StorageId(cdrom, known ? config.vendor : "SIM",
                                      known ? config.model : "DRIVE", instance + "&0");
    unit.driver_key = ids::DriverKey(unit.kind, unit.id);
    unit.description =
        (known ? config.vendor + " " + config.model : std::string("Simulated")) + " USB Device";
    unit.SetInterfacePath(cdrom ? DeviceClass::kCdrom : DeviceClass::kDisk, "sim:" + folder);
    walk.tree.Add(std::move(unit));
    return usb_id;
  }

  // Port p of a hub and port p of its peer are the two lanes of one socket.
  void LinkPeers(const sim::Station& station, DeviceTree& tree) {
    for (const sim::StationHub& hub : station.hubs) {
      if (hub.peer.empty()) continue;
      DeviceNode* node = tree.FindMutable(registry_.IdOf("hub:" + hub.name));
      DevNode peer = registry_.IdOf("hub:" + hub.peer);
      if (node == nullptr || tree.Find(peer) == nullptr) continue;
      for (HubPort& port : node->ports) {
        port.peer_hub = peer;
        port.peer_port = port.number;
      }
    }
  }

  const std::string folder_;
  const StationFiles files_;
  NodeRegistry registry_;
  std::mutex mutex_;
  std::optional<FileStamp> cached_stamp_;
  sim::Station cached_station_;
  DeviceTree cached_tree_;
  std::map<std::string, CachedConfig> configs_;
};

}  // namespace

std::unique_ptr<UsbTopology> OpenSimUsbTopology(const std::string& station_folder) {
  return OpenSimUsbTopology(station_folder, StationFiles{});
}

std::unique_ptr<UsbTopology> OpenSimUsbTopology(const std::string& station_folder,
                                                StationFiles files) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(station_folder, error);
  if (error || !std::filesystem::is_regular_file(folder / sim::kStationFileName, error)) {
    SetLastError(error::kPathNotFound);
    return nullptr;
  }
  return std::make_unique<SimUsbTopology>(folder.lexically_normal().string(), std::move(files));
}

}  // namespace sim::backends
