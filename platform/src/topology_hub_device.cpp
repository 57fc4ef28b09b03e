/*
 * Answers hub and host controller queries from the USB topology. An opened device keeps only its
 * class and interface path, and each query finds the node again in a new snapshot, so an unplugged
 * node shows up as an error and not as stale data. Descriptor requests go further, to a control
 * pipe of the storage behind the port, which is kept between calls.
 */
#include "topology_hub_device.h"

#include <algorithm>
#include <map>
#include <span>
#include <string>

#include "platform/backend_registry.h"
#include "platform/error_codes.h"
#include "platform/hub_request.h"

namespace platform {

namespace {

// A hub descriptor: 7 bytes, then two bit maps of one bit per port and one for the hub.
constexpr size_t kHubDescriptorFixedSize = 7;
// The port count is reported in a single byte.
constexpr uint32_t kMaxHubPorts = 255;

// Strips the device prefix, so "\\.\USB#x" becomes "USB#x"; a path without the prefix comes back
// unchanged.
std::string NameOfPath(const std::string& path) {
  std::string_view name = path;
  if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
  return std::string(name);
}

// One class serves both kinds of node: class_ decides which queries apply, and Locate refuses the
// others with kNotSupported.
class TopologyHubDevice final : public StorageDevice, public HubControls {
 public:
  TopologyHubDevice(UsbTopology& topology, DeviceClass device_class, std::string path)
      : topology_(topology), class_(device_class), path_(std::move(path)) {}

  // A hub or controller takes no SCSI commands, so the request is refused without being looked at.
  bool PassThrough(PassThroughRequest&, uint32_t& os_error) override {
    os_error = error::kNotSupported;
    return false;
  }

  bool DescriptorRequest(UsbDescriptorRequest& request, uint32_t& data_length,
                         uint32_t& os_error) override {
    data_length = 0;
    DeviceTree tree;
    // The node itself is not used further; the lookup settles a wrong class, a bad port or an
    // empty port, each with its own error, before storage is considered.
    const DeviceNode* device = DeviceOnPort(tree, request.connection_index(), os_error);
    if (device == nullptr) return false;
    std::string storage = StoragePathOnHubPort(tree, path_, request.connection_index());
    ControlPipe* pipe = PipeOnPort(request.connection_index(), storage, os_error);
    if (pipe == nullptr) return false;
    if (!pipe->DescriptorRequest(request, data_length, os_error)) return false;
    // The pipe may report more than the caller asked for; the length handed back never exceeds the
    // requested one.
    data_length = std::min<uint32_t>(data_length, request.length());
    return true;
  }

  // Takes the first child that is a root hub and has a hub interface. A controller without such a
  // child gives kDeviceNotConnected, the same error as a controller that has gone.
  bool RootHubName(std::string& name, uint32_t& os_error) override {
    DeviceTree tree;
    const DeviceNode* controller = Locate(tree, DeviceClass::kHostController, os_error);
    if (controller == nullptr) return false;
    for (DevNode child : controller->children) {
      const DeviceNode* node = tree.Find(child);
      if (node != nullptr && node->kind == NodeKind::kRootHub && node->InClass(DeviceClass::kHub)) {
        name = NameOfPath(node->InterfacePath(DeviceClass::kHub));
        return true;
      }
    }
    os_error = error::kDeviceNotConnected;
    return false;
  }

  bool NodeInformation(UsbNodeInformation& information, uint32_t& os_error) override {
    DeviceTree tree;
    const DeviceNode* hub = Locate(tree, DeviceClass::kHub, os_error);
    if (hub == nullptr) return false;
    // Capped before the narrowing to a byte below, so that 256 ports would read as 255 and not as
    // 0.
    uint32_t ports = std::min<uint32_t>(static_cast<uint32_t>(hub->ports.size()), kMaxHubPorts);
    information = UsbNodeInformation{};
    PutLe32(&information.bytes[UsbNodeInformation::kNodeTypeOffset], UsbNodeInformation::kUsbHub);
    // Each bit map needs ports + 1 bits, rounded up to whole bytes: 4 ports give 7 + 2 * 1 = 9, 8
    // ports give 7 + 2 * 2 = 11, and the cap of 255 gives 71, which still fits the byte.
    information.bytes[UsbNodeInformation::kDescriptorLengthOffset] =
        static_cast<uint8_t>(kHubDescriptorFixedSize + 2 * (ports / 8 + 1));
    information.bytes[UsbNodeInformation::kDescriptorTypeOffset] =
        UsbNodeInformation::kHubDescriptorType;
    information.bytes[UsbNodeInformation::kNumberOfPortsOffset] = static_cast<uint8_t>(ports);
    return true;
  }

  // An empty port is a successful answer with the status kNoDeviceConnected, unlike in the queries
  // that go through DeviceOnPort, where it is an error. Only a port outside 1 to the hub's port
  // count fails here.
  bool ConnectionInformation(uint32_t port, UsbNodeConnectionInformation& information,
                             uint32_t& os_error) override {
    DeviceTree tree;
    const DeviceNode* hub = Locate(tree, DeviceClass::kHub, os_error);
    if (hub == nullptr) return false;
    if (port == 0 || port > hub->ports.size()) {
      os_error = error::kInvalidParameter;
      return false;
    }
    information = UsbNodeConnectionInformation{};
    PutLe32(&information.bytes[UsbNodeConnectionInformation::kConnectionIndexOffset], port);
    // Ports count from 1 and the vector from 0, so port 1 is ports[0]; the range check above keeps
    // port 0 from wrapping around.
    const DeviceNode* device = tree.Find(hub->ports[port - 1].device);
    if (device == nullptr) {
      PutLe32(&information.bytes[UsbNodeConnectionInformation::kConnectionStatusOffset],
              UsbNodeConnectionInformation::kNoDeviceConnected);
      return true;
    }
    std::copy(device->descriptor.bytes().begin(), device->descriptor.bytes().end(),
              information.bytes.begin() + UsbNodeConnectionInformation::kDeviceDescriptorOffset);
    information.bytes[UsbNodeConnectionInformation::kConfigurationValueOffset] =
        device->configuration;
    information.bytes[UsbNodeConnectionInformation::kLowSpeedOffset] =
        device->speed == UsbSpeed::kLow ? 1 : 0;
    information.bytes[UsbNodeConnectionInformation::kDeviceIsHubOffset] =
        device->kind == NodeKind::kHub ? 1 : 0;
    PutLe16(&information.bytes[UsbNodeConnectionInformation::kDeviceAddressOffset],
            device->usb_address);
    PutLe32(&information.bytes[UsbNodeConnectionInformation::kConnectionStatusOffset],
            UsbNodeConnectionInformation::kDeviceConnected);
    return true;
  }

  // Succeeds for whatever device is on the port, even when its driver key is empty.
  bool DriverKeyName(uint32_t port, std::string& name, uint32_t& os_error) override {
    DeviceTree tree;
    const DeviceNode* device = DeviceOnPort(tree, port, os_error);
    if (device == nullptr) return false;
    name = device->driver_key;
    return true;
  }

  // Gives the name by which a hub below this one can be opened in turn; a device that is not a hub
  // gives kInvalidParameter, an empty port kDeviceNotConnected.
  bool ConnectionName(uint32_t port, std::string& name, uint32_t& os_error) override {
    DeviceTree tree;
    const DeviceNode* device = DeviceOnPort(tree, port, os_error);
    if (device == nullptr) return false;
    if (device->kind != NodeKind::kHub || !device->InClass(DeviceClass::kHub)) {
      os_error = error::kInvalidParameter;
      return false;
    }
    name = NameOfPath(device->InterfacePath(DeviceClass::kHub));
    return true;
  }

 private:
  // The control pipe of the device now on a port, through a registered backend of its storage
  // path. The handle holds it while the device stays there, so that what the device keeps
  // between requests (a tunnel command under way) lives on.
  ControlPipe* PipeOnPort(uint32_t port, const std::string& storage, uint32_t& os_error) {
    PathBackendMatch backend = MatchPathBackend(storage);
    if (!backend.prefixed || backend.backends.control_pipe == nullptr) {
      // The Linux topology does not give the USB device's node yet, through which the request
      // would go as a control transfer; and a device without storage has no controller to ask.
      os_error = backend.prefixed && !backend.registered ? error::kNoBackend : error::kNotSupported;
      return nullptr;
    }
    // Creates an empty entry on the first request for a port; an entry whose pipe failed to open
    // stays empty and is tried again at the next request.
    HeldPipe& held = pipes_[port];
    // A different storage path means that another device has taken the port, so the old pipe is
    // replaced and its state goes with it.
    if (!held.pipe || held.storage != storage) {
      held.storage = storage;
      held.pipe = backend.backends.control_pipe(backend.target, os_error);
    }
    // Keeps a null result from being returned along with a success code when the backend set no
    // error.
    if (!held.pipe && os_error == error::kSuccess) os_error = error::kDeviceNotConnected;
    // The map keeps ownership; the pointer holds until the port's pipe is replaced or this device
    // is destroyed.
    return held.pipe.get();
  }

  // This node in a fresh snapshot, when it is of the class a query needs.
  const DeviceNode* Locate(DeviceTree& tree, DeviceClass wanted, uint32_t& os_error) {
    // Checked first, so that a query for the wrong class costs no snapshot.
    if (class_ != wanted) {
      os_error = error::kNotSupported;
      return nullptr;
    }
    if (!topology_.Snapshot(tree)) {
      os_error = error::kDeviceNotConnected;
      return nullptr;
    }
    const DeviceNode* node = tree.FindByInterfacePath(class_, path_);
    if (node == nullptr) os_error = error::kDeviceNotConnected;
    return node;
  }

  // The caller supplies the tree because the returned node belongs to it and must not be used
  // after it is gone. Null comes with os_error set: Locate's error, kInvalidParameter for a port
  // out of range, or kDeviceNotConnected for an empty one.
  const DeviceNode* DeviceOnPort(DeviceTree& tree, uint32_t port, uint32_t& os_error) {
    const DeviceNode* hub = Locate(tree, DeviceClass::kHub, os_error);
    if (hub == nullptr) return nullptr;
    if (port == 0 || port > hub->ports.size()) {
      os_error = error::kInvalidParameter;
      return nullptr;
    }
    const DeviceNode* device = tree.Find(hub->ports[port - 1].device);
    if (device == nullptr) os_error = error::kDeviceNotConnected;
    return device;
  }

  // A pipe together with the storage path it was opened for, which is how a change of device is
  // noticed.
  struct HeldPipe {
    std::string storage;
    std::unique_ptr<ControlPipe> pipe;
  };

  // Not owned: the topology has to outlive this device.
  UsbTopology& topology_;
  DeviceClass class_;
  std::string path_;
  // Keyed by the port number, counted from 1.
  std::map<uint32_t, HeldPipe> pipes_;
};

}  // namespace

std::unique_ptr<StorageDevice> OpenTopologyNodeByPath(std::string_view interface_path,
                                                      uint32_t& os_error) {
  UsbTopology& topology = CurrentUsbTopology();
  DeviceTree tree;
  if (topology.Snapshot(tree)) {
    // Hubs are searched before controllers, and the class that matched decides which queries the
    // device will answer.
    for (DeviceClass device_class : {DeviceClass::kHub, DeviceClass::kHostController}) {
      const DeviceNode* node = tree.FindByInterfacePath(device_class, interface_path);
      if (node != nullptr) {
        return std::make_unique<TopologyHubDevice>(topology, device_class,
                                                   node->InterfacePath(device_class));
      }
    }
  }
  // Also reached when the snapshot itself failed, so a caller cannot tell that from an unknown
  // path.
  os_error = error::kFileNotFound;
  return nullptr;
}

// Counts from 0: with two controllers, 0 and 1 open and 2 gives kFileNotFound. The position is
// turned into a path at once, so a later change in the order does not move an open device to
// another controller.
std::unique_ptr<StorageDevice> OpenHostControllerByNumber(uint32_t number, uint32_t& os_error) {
  UsbTopology& topology = CurrentUsbTopology();
  DeviceTree tree;
  if (topology.Snapshot(tree)) {
    std::vector<const DeviceNode*> controllers = tree.Members(DeviceClass::kHostController);
    if (number < controllers.size()) {
      return std::make_unique<TopologyHubDevice>(
          topology, DeviceClass::kHostController,
          controllers[number]->InterfacePath(DeviceClass::kHostController));
    }
  }
  os_error = error::kFileNotFound;
  return nullptr;
}

}  // namespace platform
