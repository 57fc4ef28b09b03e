#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/api.h"
#include "platform/usb_descriptor.h"

// Device enumeration and USB topology: the host controllers, their root hubs, the hubs with their
// ports and the USB 2.0/3.0 peer ports, and the storage devices on hub ports, as one tree of
// device nodes. The backend is chosen by where the topology is opened:
//   "sys:<sysfs root>"        the Linux kernel's devices under a sysfs tree ("sys:/sys")
//   "sim:<station folder>"    a simulated station, once the simulator's backends are registered
//                             (backend_registry.h)
// A snapshot is the tree at one moment; node ids stay the same for a device as long as it stays
// where it is, so an id taken from one snapshot names the same device in later ones and in the
// operations.
namespace platform {

using DevNode = uint32_t;
inline constexpr DevNode kNoDevNode = 0;

// The device interface classes a node can be a member of.
enum class DeviceClass : uint8_t { kHostController, kHub, kUsbDevice, kDisk, kCdrom };
inline constexpr size_t kDeviceClassCount = 5;

enum class NodeKind : uint8_t {
  kRoot,            // the root of the tree
  kHostController,  // one USB bus
  kRootHub,
  kHub,        // a hub on a hub port
  kUsbDevice,  // any other USB device on a hub port
  kDisk,       // a storage unit (logical unit) of a USB device
  kCdrom
};

// Status bits of a node.
inline constexpr uint32_t kNodeHasProblem = 0x00000400;
inline constexpr uint32_t kNodeDisableable = 0x00002000;
inline constexpr uint32_t kNodeRemovable = 0x00004000;
// Problem codes of a node whose status has kNodeHasProblem.
inline constexpr uint32_t kProblemDisabled = 22;          // disabled by software
inline constexpr uint32_t kProblemHardwareDisabled = 29;  // the hardware keeps it disabled

enum class UsbSpeed : uint8_t { kUnknown, kLow, kFull, kHigh, kSuper, kSuperPlus };

// One port of a hub. The peer port is the other speed's lane of the same socket: the USB 2.0
// port of a USB 3.0 port and the other way round.
struct HubPort {
  uint32_t number = 0;  // from 1
  DevNode device = kNoDevNode;
  DevNode peer_hub = kNoDevNode;
  uint32_t peer_port = 0;
  bool operator==(const HubPort&) const = default;
};

struct DeviceNode {
  DevNode id = kNoDevNode;
  DevNode parent = kNoDevNode;
  std::vector<DevNode> children;  // hub children in port order, storage units in unit order
  NodeKind kind = NodeKind::kRoot;
  // "USB\ROOT_HUB30\4&1&0", "USB\VID_05E3&PID_0608\5&1-2&0", "USBSTOR\DISK&VEN_..\..&0"
  std::string instance_id;
  // The class-unique key of the node's driver, "{class guid}\NNNN".
  std::string driver_key;
  std::string description;
  // The path of each interface class the node is a member of; empty for the others. A hub's is
  // "\\.\" + its id with '\' turned into '#' + "#{hub class guid}"; a storage unit's is the path
  // that storage I/O opens ("/dev/sgN" or "sim:<drive folder>").
  std::array<std::string, kDeviceClassCount> interface_paths;
  uint32_t address = 0;  // the port of the parent hub, 0 for nodes not on a hub port
  uint32_t status = 0;
  uint32_t problem = 0;

  // USB devices and hubs on a hub port, as the port reports them.
  UsbDeviceDescriptor descriptor;
  uint8_t usb_address = 0;
  uint8_t configuration = 0;
  UsbSpeed speed = UsbSpeed::kUnknown;

  // Hubs and root hubs: one entry per port, port i at index i - 1.
  std::vector<HubPort> ports;

  // Storage units.
  uint32_t lun = 0;
  std::string block_device;  // "/dev/sdb"; empty when the unit has none
  std::string mount_point;   // where its volume (or a partition of it) is mounted; empty if none

  bool InClass(DeviceClass device_class) const {
    return !interface_paths[static_cast<size_t>(device_class)].empty();
  }
  const std::string& InterfacePath(DeviceClass device_class) const {
    return interface_paths[static_cast<size_t>(device_class)];
  }
  void SetInterfacePath(DeviceClass device_class, std::string path) {
    interface_paths[static_cast<size_t>(device_class)] = std::move(path);
  }
};

// One snapshot of the device tree, nodes in enumeration order: depth first, controllers in bus
// order, hub ports in port order. Copies share their nodes until one of them changes (a copy is
// cheap, so a backend can hand out the same snapshot again); a tree is used by one thread at a
// time.
class PLATFORM_API DeviceTree {
 public:
  // Appends a node and links it into its parent's children. The root comes first.
  DeviceNode& Add(DeviceNode node);
  DeviceNode* FindMutable(DevNode id);

  DevNode root() const { return nodes().empty() ? kNoDevNode : nodes().front().id; }
  const DeviceNode* Find(DevNode id) const;
  const std::vector<DeviceNode>& nodes() const;
  // The members of an interface class in enumeration order.
  std::vector<const DeviceNode*> Members(DeviceClass device_class) const;
  // The member of a class with exactly this interface path (letter case ignored).
  const DeviceNode* FindByInterfacePath(DeviceClass device_class, std::string_view path) const;

 private:
  struct Nodes {
    std::vector<DeviceNode> nodes;
    std::unordered_map<DevNode, size_t> index;
  };
  // The nodes of this tree alone, copied first when another tree shares them.
  Nodes& Own();

  std::shared_ptr<Nodes> nodes_;
};

// The storage interface path of the drive on a port of a hub: the first disk unit of the USB
// device on that port, else its first CD-ROM unit. Empty when the hub, the port or a storage unit
// is not there.
PLATFORM_API std::string StoragePathOnHubPort(const DeviceTree& tree, std::string_view hub_path,
                                              uint32_t port);

enum class TopologyChange : uint8_t { kArrival, kRemoval };

struct TopologyEvent {
  TopologyChange change = TopologyChange::kArrival;
  DevNode node = kNoDevNode;
  NodeKind kind = NodeKind::kUsbDevice;
  std::string instance_id;
  std::string path;  // the interface path of its kind (hub path, storage path, ...)
  bool operator==(const TopologyEvent&) const = default;
};

// Arrival and removal of devices, for the thread that owns the ports: it waits on WaitHandle (or
// polls on a timer) and drains the events.
class PLATFORM_API TopologyEvents {
 public:
  virtual ~TopologyEvents();
  // A file descriptor that turns readable when changes may be waiting; -1 when the owner has to
  // drain on a timer instead.
  virtual int WaitHandle() const = 0;
  // The removals and arrivals since the last drain (the first drain: since the watch began),
  // removals first. Never blocks; empty when nothing changed or the devices cannot be read.
  virtual std::vector<TopologyEvent> Drain() = 0;
};

// One backend. The operations return false with the last error set (error_codes.h):
// kDeviceNotConnected for a node that is not there, kNotSupported for an operation the node does
// not have, kAccessDenied when the host refuses the change.
class PLATFORM_API UsbTopology {
 public:
  virtual ~UsbTopology();
  // "sys:/sys", "sim:/path/to/station".
  virtual std::string Where() const = 0;
  // Reads the devices as they are now.
  virtual bool Snapshot(DeviceTree& tree) = 0;
  // The device and everything below it go off the bus and come back: a hub, root hub or host
  // controller restarts its subtree; a USB device or storage unit restarts its USB device.
  virtual bool Restart(DevNode node) = 0;
  // A disabled hub or device stays in the tree with kProblemDisabled and nothing below it.
  virtual bool SetEnabled(DevNode node, bool enabled) = 0;
  // Removes a storage unit, or every unit of a USB device, from the host until it is plugged
  // in again.
  virtual bool Eject(DevNode node) = 0;
  // Asks the host to look for devices below the node again.
  virtual bool Reenumerate(DevNode node) = 0;
  // Watches arrivals and removals from now on. The watch must not outlive the topology. Null
  // with the last error set when the backend cannot watch.
  virtual std::unique_ptr<TopologyEvents> Watch() = 0;
};

inline constexpr std::string_view kDefaultUsbTopology = "sys:/sys";

// Opens a backend by its "sys:" or "sim:" text; null with the last error set (kInvalidParameter
// for an unknown prefix, kNoBackend for a prefix whose backend is not registered, kPathNotFound
// for a root or station folder that is not there).
PLATFORM_API std::unique_ptr<UsbTopology> OpenUsbTopology(std::string_view where);

// The topology of the process: the one selected, else one opened on kDefaultUsbTopology at the
// first call. Select once at start-up, before other threads use it.
PLATFORM_API UsbTopology& CurrentUsbTopology();
// Opens and makes current; false with the last error set, leaving the current one in place.
PLATFORM_API bool SelectUsbTopology(std::string_view where);

// Puts a topology in place for the lifetime of this object and restores the previous one after.
class PLATFORM_API ScopedUsbTopology {
 public:
  explicit ScopedUsbTopology(UsbTopology& topology);
  ~ScopedUsbTopology();
  ScopedUsbTopology(const ScopedUsbTopology&) = delete;
  ScopedUsbTopology& operator=(const ScopedUsbTopology&) = delete;

 private:
  UsbTopology* previous_;
};

}  // namespace platform
