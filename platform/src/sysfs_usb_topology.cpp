/*
 * Builds a device tree of the USB controllers, hubs, devices and storage units found under a sysfs
 * root, and carries out control requests by writing kernel attributes. A snapshot first reads the
 * USB device folders, then walks down from the root hubs by port name, and finally links peer
 * ports. Nodes are numbered by a registry that outlives the snapshots, from keys made of a kind
 * prefix and a folder. A control request takes a fresh snapshot, turns the node's number back into
 * its key, and derives from the folder in it which attributes to write.
 */
#include "sysfs_usb_topology.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "platform/backend/device_ids.h"
#include "platform/backend/topology_events.h"
#include "platform/backend/wake_sources.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "sysfs_files.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Prefixes of the registry keys. A controller and its root hub are keyed by the same folder, so
// only the prefix keeps their node numbers apart.
constexpr std::string_view kRootKey = "root";
constexpr std::string_view kControllerKey = "hc:";
constexpr std::string_view kDeviceKey = "dev:";
constexpr std::string_view kUnitKey = "unit:";

// SCSI peripheral device types of a unit.
constexpr uint32_t kScsiTypeDisk = 0x00;
constexpr uint32_t kScsiTypeCdrom = 0x05;
constexpr uint32_t kScsiTypeSimplifiedDisk = 0x0E;

std::string Join(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / name).string();
}

std::string Parent(const std::string& dir, int levels = 1) {
  fs::path path(dir);
  for (int i = 0; i < levels; ++i) path = path.parent_path();
  return path.string();
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number that follows the last marker and runs to the end of the text: 12 for "usb12" and
// "usb". Fewer than 10 digits keep the value within 32 bits; anything else gives 0, which the
// caller cannot tell from a real 0.
uint32_t NumberAfter(std::string_view text, std::string_view marker) {
  size_t at = text.rfind(marker);
  if (at == std::string_view::npos) return 0;
  std::string_view digits = text.substr(at + marker.size());
  return AllDigits(digits) && digits.size() < 10
             ? static_cast<uint32_t>(std::stoul(std::string(digits)))
             : 0;
}

bool IsRootHubName(std::string_view name) {
  return name.starts_with("usb") && AllDigits(name.substr(3));
}

// "H:C:T:L", the folder of one SCSI device.
bool IsScsiDeviceName(std::string_view name) {
  int colons = 0;
  for (char c : name) {
    if (c == ':') {
      ++colons;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return colons == 3;
}

UsbSpeed SpeedOf(const std::optional<std::string>& text) {
  if (!text) return UsbSpeed::kUnknown;
  if (*text == "1.5") return UsbSpeed::kLow;
  if (*text == "12") return UsbSpeed::kFull;
  if (*text == "480") return UsbSpeed::kHigh;
  if (*text == "5000") return UsbSpeed::kSuper;
  if (*text == "10000" || *text == "20000") return UsbSpeed::kSuperPlus;
  return UsbSpeed::kUnknown;
}

// "version" holds bcdUSB as " 2.00" or "3.10": major in hex digits, minor two hex digits.
uint16_t BcdOfVersion(const std::optional<std::string>& text) {
  if (!text) return 0;
  size_t dot = text->find('.');
  if (dot == std::string::npos) return 0;
  uint32_t value = 0;
  // Dropping the dot joins major and minor: " 2.00" becomes the digits 200 and so 0x0200, "3.10"
  // becomes 0x0310. A character that is neither a blank nor a hex digit makes the result 0.
  for (char c : text->substr(0, dot) + text->substr(dot + 1)) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
    value = value * 16 + static_cast<uint32_t>(std::stoul(std::string(1, c), nullptr, 16));
  }
  return static_cast<uint16_t>(value);
}

// The device descriptor as the device sent it: the first 18 bytes of "descriptors", else put
// together from the single attributes.
UsbDeviceDescriptor DescriptorOf(const std::string& dir) {
  std::optional<std::vector<uint8_t>> raw =
      sysfs::ReadBytes(dir, "descriptors", UsbDeviceDescriptor::kSize);
  UsbDeviceDescriptor descriptor;
  auto& bytes = descriptor.bytes();
  // The raw bytes count only if they open with the length and type of a device descriptor;
  // otherwise the attributes below are used, and one that cannot be read becomes 0.
  if (raw && (*raw)[UsbDeviceDescriptor::kLengthOffset] == UsbDeviceDescriptor::kSize &&
      (*raw)[UsbDeviceDescriptor::kDescriptorTypeOffset] ==
          UsbDeviceDescriptor::kDeviceDescriptorType) {
    std::copy(raw->begin(), raw->end(), bytes.begin());
    return descriptor;
  }
  auto byte = [&](const char* name, bool hex) {
    return static_cast<uint8_t>(sysfs::ReadNumber(dir, name, hex).value_or(0) & 0xFF);
  };
  auto word = [&](const char* name) {
    return static_cast<uint16_t>(sysfs::ReadNumber(dir, name, true).value_or(0) & 0xFFFF);
  };
  bytes[UsbDeviceDescriptor::kLengthOffset] = UsbDeviceDescriptor::kSize;
  bytes[UsbDeviceDescriptor::kDescriptorTypeOffset] = UsbDeviceDescriptor::kDeviceDescriptorType;
  descriptor.set_bcd_usb(BcdOfVersion(sysfs::ReadText(dir, "version")));
  bytes[UsbDeviceDescriptor::kDeviceClassOffset] = byte("bDeviceClass", true);
  bytes[UsbDeviceDescriptor::kDeviceSubClassOffset] = byte("bDeviceSubClass", true);
  bytes[UsbDeviceDescriptor::kDeviceProtocolOffset] = byte("bDeviceProtocol", true);
  // The kernel prints this and bNumConfigurations in decimal, unlike the class and id files; read
  // as hex, 64 would become 100.
  bytes[UsbDeviceDescriptor::kMaxPacketSize0Offset] = byte("bMaxPacketSize0", false);
  descriptor.set_vendor_id(word("idVendor"));
  descriptor.set_product_id(word("idProduct"));
  descriptor.set_bcd_device(word("bcdDevice"));
  bytes[UsbDeviceDescriptor::kNumConfigurationsOffset] = byte("bNumConfigurations", false);
  return descriptor;
}

struct UsbDir {
  std::string name;  // "usb1", "1-2", "1-2.3"
  std::string dir;   // its folder, links resolved
  UsbDeviceDescriptor descriptor;
  std::string serial;
};

// One snapshot of the tree under a sysfs root.
class Builder {
 public:
  Builder(const SysfsOptions& options, NodeRegistry& registry, DeviceTree& tree)
      : options_(options), registry_(registry), tree_(tree) {}

  // The order of the passes matters. All devices are read first, because InstanceOf needs complete
  // serial counts and AddPorts looks children up by name. Peers come last, since a port's peer may
  // sit on a bus added later.
  bool Run() {
    std::error_code error;
    if (!fs::is_directory(options_.root, error)) {
      SetLastError(error::kPathNotFound);
      return false;
    }
    DeviceNode root;
    root.id = registry_.IdOf(std::string(kRootKey));
    root.kind = NodeKind::kRoot;
    root.instance_id = std::string(ids::kRootId);
    root.driver_key = ids::DriverKey(root.kind, root.id);
    root.description = "Computer";
    tree_.Add(std::move(root));
    // A machine without USB has no bus/usb folder: the tree holds the root alone.
    const std::string devices = Join(options_.root, "bus/usb/devices");
    std::vector<std::pair<uint32_t, std::string>> root_hubs;
    for (const std::string& name : sysfs::List(devices)) {
      if (name.find(':') != std::string::npos) continue;  // interfaces
      std::optional<std::string> dir = sysfs::Resolve(Join(devices, name));
      // An entry can vanish between listing and resolving when a device is unplugged; it is left
      // out of this snapshot.
      if (!dir) continue;
      UsbDir device{name, *dir, DescriptorOf(*dir), sysfs::ReadText(*dir, "serial").value_or("")};
      serials_[SerialKey(device)] += 1;
      if (IsRootHubName(name)) root_hubs.emplace_back(NumberAfter(name, "usb"), name);
      devices_.emplace(name, std::move(device));
    }
    // By number, not by name: List puts "usb10" before "usb2".
    std::sort(root_hubs.begin(), root_hubs.end());
    for (const auto& [bus, name] : root_hubs) AddController(devices_.at(name), bus);
    LinkPeers();
    return true;
  }

 private:
  static std::string SerialKey(const UsbDir& device) {
    return std::to_string(device.descriptor.vendor_id()) + ":" +
           std::to_string(device.descriptor.product_id()) + ":" + device.serial;
  }

  // A serial number names the device when it is plain and no other device of the same model
  // reports it; otherwise its place on the bus does.
  std::string InstanceOf(const UsbDir& device) {
    // The count covers the whole snapshot, so two devices with equal ids and serial both fall back
    // to their place; "1-2.3" gives "5&1-2.3&0".
    if (ids::IsPlainSerial(device.serial) && serials_[SerialKey(device)] == 1) {
      return device.serial;
    }
    return "5&" + device.name + "&0";
  }

  // Adds to the status bits, so a caller that assigns status must do so before this call. The
  // problem set here is what makes AddPorts stop at a hub.
  void SetUsbFields(DeviceNode& node, const UsbDir& device) {
    node.usb_address = static_cast<uint8_t>(sysfs::ReadNumber(device.dir, "devnum").value_or(0));
    node.configuration =
        static_cast<uint8_t>(sysfs::ReadNumber(device.dir, "bConfigurationValue").value_or(0));
    node.speed = SpeedOf(sysfs::ReadText(device.dir, "speed"));
    std::optional<uint32_t> authorized = sysfs::ReadNumber(device.dir, "authorized");
    if (authorized) node.status |= kNodeDisableable;
    if (authorized && *authorized == 0) {
      node.status |= kNodeHasProblem;
      node.problem = kProblemDisabled;
    }
  }

  // The controller's folder is the parent of its root hub's folder. One node is added per root
  // hub, so a controller that runs two buses appears twice, told apart by the bus number in its
  // instance id.
  void AddController(const UsbDir& root_hub, uint32_t bus) {
    const std::string controller_dir = Parent(root_hub.dir);
    const std::string controller = fs::path(controller_dir).filename().string();
    std::optional<uint32_t> vendor = sysfs::ReadNumber(controller_dir, "vendor");
    std::optional<uint32_t> device = sysfs::ReadNumber(controller_dir, "device");
    char name[32];
    std::snprintf(name, sizeof name, "VEN_%04X&DEV_%04X", vendor.value_or(0) & 0xFFFF,
                  device.value_or(0) & 0xFFFF);
    DeviceNode hc;
    // Keyed by the root hub's folder, not the controller's, so Restart on this node writes the
    // root hub's attribute.
    hc.id = registry_.IdOf(std::string(kControllerKey) + root_hub.dir);
    hc.parent = tree_.root();
    hc.kind = NodeKind::kHostController;
    hc.instance_id = ids::HostControllerId(name, "3&" + controller + "&" + std::to_string(bus));
    hc.driver_key = ids::DriverKey(hc.kind, hc.id);
    hc.description = "USB host controller " + controller + ", bus " + std::to_string(bus);
    hc.SetInterfacePath(DeviceClass::kHostController,
                        ids::InterfacePath(hc.instance_id, ids::kHostControllerInterface));
    DevNode hc_id = tree_.Add(std::move(hc)).id;

    DeviceNode hub;
    hub.id = registry_.IdOf(std::string(kDeviceKey) + root_hub.dir);
    hub.parent = hc_id;
    hub.kind = NodeKind::kRootHub;
    hub.instance_id =
        ids::RootHubId(root_hub.descriptor.bcd_usb(), "4&" + std::to_string(bus) + "&0");
    hub.driver_key = ids::DriverKey(hub.kind, hub.id);
    hub.description = sysfs::ReadText(root_hub.dir, "product").value_or("USB Root Hub");
    hub.SetInterfacePath(DeviceClass::kHub,
                         ids::InterfacePath(hub.instance_id, ids::kHubInterface));
    // No hub port reports a root hub, so it has no descriptor in the tree.
    SetUsbFields(hub, root_hub);
    DevNode hub_id = tree_.Add(std::move(hub)).id;
    // Port folders of a root hub carry its own name, "usb1-port2", but the device on that port is
    // "1-2".
    AddPorts(root_hub, hub_id, "usb" + std::to_string(bus) + "-port", std::to_string(bus) + "-");
  }

  // port_prefix + p names the port's folder, child_prefix + p the device on it.
  void AddPorts(const UsbDir& hub, DevNode hub_id, const std::string& port_prefix,
                const std::string& child_prefix) {
    const uint32_t count =
        std::min<uint32_t>(sysfs::ReadNumber(hub.dir, "maxchild").value_or(0), kMaxPorts);
    for (uint32_t p = 1; p <= count; ++p) {
      // All ports are listed before a child is added, so ports[p - 1] is port p, and an empty port
      // stays in the list without a device.
      tree_.FindMutable(hub_id)->ports.push_back(HubPort{p});
      NotePeer(hub.dir, hub_id, p, port_prefix + std::to_string(p));
    }
    // A hub that is not authorized runs nothing on its ports.
    if (tree_.Find(hub_id)->problem != 0) return;
    for (uint32_t p = 1; p <= count; ++p) {
      auto child = devices_.find(child_prefix + std::to_string(p));
      if (child == devices_.end()) continue;
      DevNode device = AddDevice(child->second, hub_id, p);
      tree_.FindMutable(hub_id)->ports[p - 1].device = device;
    }
  }

  // Port folders lie in the hub's interface folder, whose name has a colon. For port 2 of usb1 the
  // link is usb1/1-0:1.0/usb1-port2/peer; if it leads to usb2/2-0:1.0/usb2-port2, two levels up is
  // the peer hub's folder and the number after "-port" is 2.
  void NotePeer(const std::string& hub_dir, DevNode hub_id, uint32_t port,
                const std::string& port_name) {
    for (const std::string& entry : sysfs::List(hub_dir)) {
      if (entry.find(':') == std::string::npos) continue;
      std::optional<std::string> peer =
          sysfs::Resolve(Join(Join(hub_dir, entry), port_name) + "/peer");
      if (!peer) continue;
      peers_.push_back({hub_id, port, Parent(*peer, 2), NumberAfter(*peer, "-port")});
      return;
    }
  }

  void LinkPeers() {
    for (const PendingPeer& pending : peers_) {
      DevNode peer = registry_.IdOf(std::string(kDeviceKey) + pending.peer_hub_dir);
      DeviceNode* hub = tree_.FindMutable(pending.hub);
      // The peer's folder comes from a link and not from the walk, so its hub may have no node in
      // this tree, for example below a hub that is not authorized. Port 0 means that no number
      // could be read from the link's target.
      if (hub == nullptr || tree_.Find(peer) == nullptr || pending.peer_port == 0) continue;
      hub->ports[pending.port - 1].peer_hub = peer;
      hub->ports[pending.port - 1].peer_port = pending.peer_port;
    }
  }

  // Adds one device with everything below it: a hub goes on through AddPorts, which calls this
  // again for each occupied port, and any other device gets its storage units.
  DevNode AddDevice(const UsbDir& device, DevNode parent, uint32_t port) {
    // Class or port count is enough, so a hub whose descriptor could not be read is still
    // recognised by maxchild.
    const bool is_hub = device.descriptor.device_class() == UsbDeviceDescriptor::kHubClass ||
                        sysfs::ReadNumber(device.dir, "maxchild").value_or(0) > 0;
    const std::string instance = InstanceOf(device);
    DeviceNode node;
    node.id = registry_.IdOf(std::string(kDeviceKey) + device.dir);
    node.parent = parent;
    node.kind = is_hub ? NodeKind::kHub : NodeKind::kUsbDevice;
    node.instance_id =
        ids::UsbDeviceId(device.descriptor.vendor_id(), device.descriptor.product_id(), instance);
    node.driver_key = ids::DriverKey(node.kind, node.id);
    node.description =
        sysfs::ReadText(device.dir, "product").value_or(is_hub ? "USB Hub" : "USB Device");
    node.SetInterfacePath(DeviceClass::kUsbDevice,
                          ids::InterfacePath(node.instance_id, ids::kUsbDeviceInterface));
    if (is_hub) {
      node.SetInterfacePath(DeviceClass::kHub,
                            ids::InterfacePath(node.instance_id, ids::kHubInterface));
    }
    node.address = port;
    // Assigned before SetUsbFields, which only adds bits; the other way round its disableable and
    // problem bits would be lost.
    node.status = kNodeRemovable;
    node.descriptor = device.descriptor;
    SetUsbFields(node, device);
    DevNode id = tree_.Add(std::move(node)).id;
    if (is_hub) {
      // Hub "1-2" has port folders such as "1-2-port3", while the device on that port is "1-2.3".
      AddPorts(device, id, device.name + "-port", device.name + ".");
    } else {
      AddUnits(device, id, instance);
    }
    return id;
  }

  struct ScsiUnit {
    uint32_t host = 0;
    uint32_t lun = 0;
    std::string dir;
  };

  // The SCSI devices of the device's interfaces (interface/hostH/targetH:C:T/H:C:T:L).
  static std::vector<ScsiUnit> UnitsOf(const std::string& device_dir) {
    std::vector<ScsiUnit> units;
    for (const std::string& interface : sysfs::List(device_dir)) {
      if (interface.find(':') == std::string::npos) continue;
      const std::string interface_dir = Join(device_dir, interface);
      for (const std::string& host : sysfs::List(interface_dir)) {
        if (!host.starts_with("host") || !AllDigits(host.substr(4))) continue;
        const std::string host_dir = Join(interface_dir, host);
        for (const std::string& target : sysfs::List(host_dir)) {
          if (!target.starts_with("target")) continue;
          for (const std::string& unit : sysfs::List(Join(host_dir, target))) {
            if (!IsScsiDeviceName(unit)) continue;
            units.push_back({NumberAfter(host, "host"), NumberAfter(unit, ":"),
                             Join(Join(host_dir, target), unit)});
          }
        }
      }
    }
    // By number, so that LUN 10 follows LUN 2, which the name order of List would reverse.
    std::sort(units.begin(), units.end(), [](const ScsiUnit& a, const ScsiUnit& b) {
      return std::pair(a.host, a.lun) < std::pair(b.host, b.lun);
    });
    return units;
  }

  void AddUnits(const UsbDir& device, DevNode usb_id, const std::string& instance) {
    for (const ScsiUnit& unit : UnitsOf(device.dir)) {
      std::optional<uint32_t> type = sysfs::ReadNumber(unit.dir, "type");
      // Units of other types, and those whose type cannot be read, get no node, so Eject on the
      // USB device does not delete them.
      if (!type ||
          (*type != kScsiTypeDisk && *type != kScsiTypeSimplifiedDisk && *type != kScsiTypeCdrom)) {
        continue;
      }
      const bool cdrom = *type == kScsiTypeCdrom;
      const std::string vendor = sysfs::ReadText(unit.dir, "vendor").value_or("");
      const std::string model = sysfs::ReadText(unit.dir, "model").value_or("");
      DeviceNode node;
      node.id = registry_.IdOf(std::string(kUnitKey) + unit.dir);
      node.parent = usb_id;
      node.kind = cdrom ? NodeKind::kCdrom : NodeKind::kDisk;
      // The LUN keeps the units of one device apart, as they share its instance.
      node.instance_id =
          ids::StorageId(cdrom, vendor, model, instance + "&" + std::to_string(unit.lun));
      node.driver_key = ids::DriverKey(node.kind, node.id);
      node.description = vendor + " " + model + " USB Device";
      node.lun = unit.lun;
      std::vector<std::string> sg = sysfs::List(Join(unit.dir, "scsi_generic"));
      std::vector<std::string> block = sysfs::List(Join(unit.dir, "block"));
      std::string path;
      if (!block.empty()) {
        node.block_device = "/dev/" + block.front();
        std::vector<std::string> sources = {node.block_device};
        // Partitions are folders inside the disk's own folder and begin with its name, as sda1 in
        // sda; other entries such as queue are passed over. A mounted partition thus gives the
        // unit its mount point.
        for (const std::string& part : sysfs::List(Join(Join(unit.dir, "block"), block.front()))) {
          if (part.starts_with(block.front())) sources.push_back("/dev/" + part);
        }
        node.mount_point = sysfs::FindMountPoint(options_.mounts, sources);
        path = node.block_device;
      }
      // Storage I/O reaches a unit through its SCSI generic node, else its block device.
      if (!sg.empty()) path = "/dev/" + sg.front();
      node.SetInterfacePath(cdrom ? DeviceClass::kCdrom : DeviceClass::kDisk, path);
      tree_.Add(std::move(node));
    }
  }

  static constexpr uint32_t kMaxPorts = 255;

  // A port whose peer is known only by folder until the hubs have their nodes; LinkPeers resolves
  // it.
  struct PendingPeer {
    DevNode hub;
    uint32_t port;
    std::string peer_hub_dir;
    uint32_t peer_port;
  };

  const SysfsOptions& options_;
  NodeRegistry& registry_;
  DeviceTree& tree_;
  std::map<std::string, UsbDir> devices_;
  // How many devices share a vendor, product and serial; InstanceOf uses a serial only when this
  // is 1.
  std::map<std::string, int> serials_;
  std::vector<PendingPeer> peers_;
};

// What a key names: its kind prefix and the folder.
std::pair<std::string_view, std::string> SplitKey(const std::string& key) {
  // The returned view points at one of the constants, not into key, so it stays valid after key is
  // gone. A key with none of these prefixes is taken as the root.
  for (std::string_view prefix : {kControllerKey, kDeviceKey, kUnitKey}) {
    if (key.starts_with(prefix)) return {prefix, key.substr(prefix.size())};
  }
  return {kRootKey, {}};
}

}  // namespace

SysfsUsbTopology::SysfsUsbTopology(SysfsOptions options) : options_(std::move(options)) {}

// Built aside and moved in on success, so a failed snapshot leaves the caller's tree as it was.
// The registry is kept between calls, so a number from an earlier snapshot can still be looked up.
bool SysfsUsbTopology::Snapshot(DeviceTree& tree) {
  DeviceTree built;
  if (!Builder(options_, registry_, built).Run()) return false;
  tree = std::move(built);
  return true;
}

// Common first step of the control calls. The node must be in a tree read just now, not merely
// known to the registry, so a request for an unplugged device fails before anything is written.
// When the snapshot itself fails, its own error stays set.
bool SysfsUsbTopology::Locate(DevNode node, DeviceTree* tree, std::string* key) {
  if (!Snapshot(*tree)) return false;
  if (tree->Find(node) == nullptr || !registry_.KeyOf(node, key)) {
    SetLastError(error::kDeviceNotConnected);
    return false;
  }
  return true;
}

// The value goes out in a single write, since a sysfs attribute takes each write as a complete
// value; a short write counts as failure.
bool SysfsUsbTopology::WriteAttribute(const std::string& path, std::string_view value) {
  // Without O_CREAT a missing attribute fails with ENOENT, reported as not supported, instead of
  // leaving a new file in a folder that is not sysfs.
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool written =
      fd >= 0 && write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  // Saved before close, which may change errno.
  int cause = errno;
  if (fd >= 0) close(fd);
  if (written) return true;
  SetLastError(cause == EACCES || cause == EPERM ? error::kAccessDenied
               : cause == ENOENT                 ? error::kNotSupported
                                                 : error::kGenFailure);
  return false;
}

// Stops at the first failure without undoing earlier writes. An empty list succeeds.
bool SysfsUsbTopology::WriteAll(const std::vector<std::pair<std::string, std::string>>& writes) {
  for (const auto& [path, value] : writes) {
    if (!WriteAttribute(path, value)) return false;
  }
  return true;
}

bool SysfsUsbTopology::Restart(DevNode node) {
  DeviceTree tree;
  std::string key;
  if (!Locate(node, &tree, &key)) return false;
  // For a unit at 1-2/1-2:1.0/host3/target3:0:0/3:0:0:0, four levels up is the folder of USB
  // device 1-2.
  auto [kind, dir] = SplitKey(key);
  // A unit restarts with its USB device: interface, host, target and unit folders lie below it.
  if (kind == kUnitKey) dir = Parent(dir, 4);
  if (kind == kRootKey) {
    SetLastError(error::kNotSupported);
    return false;
  }
  const std::string authorized = Join(dir, "authorized");
  // Withdrawing authorization drops the device's configuration, and granting it again makes the
  // kernel set the device up anew, so "0" must come first.
  return WriteAll({{authorized, "0"}, {authorized, "1"}});
}

bool SysfsUsbTopology::SetEnabled(DevNode node, bool enabled) {
  DeviceTree tree;
  std::string key;
  if (!Locate(node, &tree, &key)) return false;
  auto [kind, dir] = SplitKey(key);
  // Hubs, root hubs and other USB devices share the device key; controllers are refused here
  // although Restart accepts them.
  if (kind != kDeviceKey) {
    SetLastError(error::kNotSupported);
    return false;
  }
  return WriteAll({{Join(dir, "authorized"), enabled ? "1" : "0"}});
}

// A unit is ejected alone, a USB device with all its unit nodes. Hubs, controllers and devices
// without units leave the list empty and are refused.
bool SysfsUsbTopology::Eject(DevNode node) {
  DeviceTree tree;
  std::string key;
  if (!Locate(node, &tree, &key)) return false;
  auto [kind, dir] = SplitKey(key);
  std::vector<std::pair<std::string, std::string>> writes;
  if (kind == kUnitKey) writes.push_back({Join(dir, "delete"), "1"});
  if (kind == kDeviceKey && tree.Find(node)->kind == NodeKind::kUsbDevice) {
    for (DevNode child : tree.Find(node)->children) {
      std::string unit_key;
      if (registry_.KeyOf(child, &unit_key)) {
        writes.push_back({Join(SplitKey(unit_key).second, "delete"), "1"});
      }
    }
  }
  if (writes.empty()) {
    SetLastError(error::kNotSupported);
    return false;
  }
  return WriteAll(writes);
}

bool SysfsUsbTopology::Reenumerate(DevNode node) {
  DeviceTree tree;
  std::string key;
  if (!Locate(node, &tree, &key)) return false;
  auto [kind, dir] = SplitKey(key);
  if (kind == kUnitKey) return WriteAll({{Join(dir, "rescan"), "1"}});
  // The kernel's hub driver finds USB devices by itself; what can be asked for again is the scan
  // of the SCSI hosts of the storage devices below the node.
  std::set<std::string> hosts;
  std::vector<DevNode> pending = {node};
  while (!pending.empty()) {
    const DeviceNode* current = tree.Find(pending.back());
    pending.pop_back();
    std::string unit_key;
    if (current->kind == NodeKind::kDisk || current->kind == NodeKind::kCdrom) {
      if (registry_.KeyOf(current->id, &unit_key)) {
        std::string host_dir = Parent(SplitKey(unit_key).second, 2);
        std::string host = fs::path(host_dir).filename().string();
        // Units of one host name the same file, and the set keeps it once. For host3 it is
        // host3/scsi_host/host3/scan.
        hosts.insert(Join(Join(Join(host_dir, "scsi_host"), host), "scan"));
      }
    }
    pending.insert(pending.end(), current->children.begin(), current->children.end());
  }
  std::vector<std::pair<std::string, std::string>> writes;
  // The three dashes are wildcards for channel, target and LUN. With no storage below the node the
  // list is empty, and the call succeeds without a write.
  for (const std::string& scan : hosts) writes.push_back({scan, "- - -"});
  return WriteAll(writes);
}

std::unique_ptr<TopologyEvents> SysfsUsbTopology::Watch() {
  // The kernel reports the devices of the running system only; another tree is drained on a
  // timer.
  std::unique_ptr<WakeSource> wake;
  std::error_code error;
  // If the comparison fails, equivalent returns false and wake stays null, the same as for another
  // tree.
  if (fs::equivalent(options_.root, "/sys", error)) wake = WatchKernelDevices();
  return std::make_unique<SnapshotEvents>(*this, std::move(wake));
}

std::unique_ptr<UsbTopology> OpenSysfsUsbTopology(const SysfsOptions& options) {
  return std::make_unique<SysfsUsbTopology>(options);
}

}  // namespace platform
