/*
 * Flattens a snapshot of the device tree into a list of hub records, walking depth-first from the
 * root hub of each host controller. A record carries the number, path, trace and descriptors that
 * the later pairing and the lookups compare. Root hubs and the hubs below them draw their numbers
 * from one shared counter. Build also clears the version lists and the pairs, so the split and the
 * pairing have to run again after it.
 */
#include <cstdio>

#include "dev_node_tree.h"
#include "station/device/usb_topology.h"

namespace station {

namespace {

constexpr std::string_view kUsb3RootHub = "ROOT_HUB30";
constexpr std::string_view kViaRootHub = "VIA_ROOT_HUB";
// The hub of the hub-chain model.
constexpr std::string_view kHubChainName = "#VID_05E3&PID_0608#";

// Appends one step: trace "1-" and number 3 give "1-3-". Ten digits, the dash and the closing zero
// fit in the 16 bytes.
std::string TraceStep(const std::string& trace, uint32_t number) {
  char step[16];
  std::snprintf(step, sizeof step, "%u-", number);
  return trace + step;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

const platform::DeviceNode* RootHubOf(const platform::DeviceTree& tree,
                                      const platform::DeviceNode& controller) {
  for (platform::DevNode child : controller.children) {
    const platform::DeviceNode* node = tree.Find(child);
    if (node != nullptr && node->kind == platform::NodeKind::kRootHub) return node;
  }
  return nullptr;
}

}  // namespace

uint16_t CUsbHubRecord::BcdUsb() const {
  return platform::UsbDeviceDescriptor(descriptor).bcd_usb();
}

uint16_t CUsbHubRecord::VendorId() const {
  return platform::UsbDeviceDescriptor(descriptor).vendor_id();
}

uint16_t CUsbHubRecord::ProductId() const {
  return platform::UsbDeviceDescriptor(descriptor).product_id();
}

// The walk hands down an empty descriptor from a root hub, so false marks a hub plugged directly
// into one.
bool CUsbHubRecord::ParentHasDescriptor() const {
  return !platform::UsbDeviceDescriptor(parent_descriptor).IsZero();
}

bool CUsbTopology::Build() {
  hubs_.clear();
  usb20_.clear();
  usb30_.clear();
  pairs_.clear();
  special_pair_.reset();
  root_hubs_.clear();
  hub_counter_ = 0;
  hub_chain_seen_ = 0;
  platform::DeviceTree tree;
  if (!tree::Take(tree)) return true;  // nothing to walk: an empty snapshot
  const auto controllers = tree::SetMembers(tree, platform::DeviceClass::kHostController);
  for (size_t index = 0; index < controllers.size(); ++index) {
    // A controller without an interface path ends the whole loop, while one without a working root
    // hub is just skipped.
    if (controllers[index]->InterfacePath(platform::DeviceClass::kHostController).empty()) break;
    const platform::DeviceNode* root_hub = RootHubOf(tree, *controllers[index]);
    if (root_hub == nullptr || root_hub->problem != 0) continue;
    // Uses the controller's position, not a count of usable ones: the second controller has trace
    // "2-" even if the first was skipped.
    const std::string trace = TraceStep("", static_cast<uint32_t>(index + 1));
    const std::string& path = root_hub->InterfacePath(platform::DeviceClass::kHub);
    // Counted before the name test, so a root hub that gets no record still uses up a number.
    ++hub_counter_;
    if (Contains(path, kUsb3RootHub) || Contains(path, kViaRootHub)) {
      CUsbHubRecord record;
      record.hub_number = hub_counter_;
      record.hub_path = path;
      record.port_count = static_cast<uint32_t>(root_hub->ports.size());
      record.dev_node = root_hub->id;
      record.trace = trace;
      hubs_.push_back(std::move(record));
    }
    WalkHub(tree, *root_hub, UsbDescriptorBytes{}, trace);
  }
  return true;
}

void CUsbTopology::WalkHub(const platform::DeviceTree& tree, const platform::DeviceNode& hub,
                           const UsbDescriptorBytes& own_descriptor, const std::string& trace) {
  for (const platform::HubPort& port : hub.ports) {
    const platform::DeviceNode* device = tree.Find(port.device);
    if (device == nullptr || device->kind != platform::NodeKind::kHub) continue;
    // The number is taken before the checks below, so a hub skipped by them leaves a gap in the
    // numbering, and nothing beneath it is walked.
    const uint32_t number = ++hub_counter_;
    const std::string& path = device->InterfacePath(platform::DeviceClass::kHub);
    if (path.empty()) continue;
    // Stands before the problem test, so a disabled hub of this model still sets the flag.
    if (hub_chain_detection_ != 0 && Contains(tree::Upper(path), kHubChainName)) {
      hub_chain_seen_ = 1;
    }
    // A hub with a problem (disabled) cannot be opened and queried.
    if (device->problem != 0) continue;
    CUsbHubRecord record;
    record.parent_hub_path = hub.InterfacePath(platform::DeviceClass::kHub);
    record.parent_port_count = static_cast<uint32_t>(hub.ports.size());
    record.port_on_parent = port.number;
    record.hub_number = number;
    record.hub_path = path;
    record.port_count = static_cast<uint32_t>(device->ports.size());
    record.dev_node = device->id;
    record.trace = TraceStep(trace, port.number);
    record.parent_descriptor = own_descriptor;
    record.descriptor = device->descriptor.bytes();
    // Copied, not moved, because the recursion below still reads this record. It must not read the
    // stored element instead, since deeper calls append to hubs_ and may move its elements.
    hubs_.push_back(record);
    WalkHub(tree, *device, record.descriptor, record.trace);
  }
}

bool CUsbTopology::FindHubByPath(std::string_view text, CUsbHubRecord& record) const {
  // An empty text would be found in every path and return the first hub.
  if (text.empty()) return false;
  for (const CUsbHubRecord& hub : hubs_) {
    if (Contains(hub.hub_path, text)) {
      record = hub;
      return true;
    }
  }
  return false;
}

int64_t CUsbTopology::HubNumberOf(std::string_view text) const {
  CUsbHubRecord record;
  return FindHubByPath(text, record) ? int64_t{record.hub_number} : -1;
}

}  // namespace station
