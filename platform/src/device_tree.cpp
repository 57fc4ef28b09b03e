/*
 * Keeps a snapshot of the device nodes and answers lookups by id, class and interface path. Copies
 * of a DeviceTree share one Nodes block, and the changing methods go through Own, which first
 * makes a private copy if the block is shared. Inside the block, index maps an id to a position in
 * the nodes vector, so the two must change together.
 */
#include <algorithm>
#include <cctype>

#include "platform/usb_topology.h"

namespace platform {

namespace {

// The four-iterator form of std::equal also compares lengths, so a mere prefix does not match.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

// Copy on write: a tree that is the sole holder changes its block in place, and one that shares it
// leaves the other holders' view as it was.
DeviceTree::Nodes& DeviceTree::Own() {
  if (!nodes_) {
    nodes_ = std::make_shared<Nodes>();
  } else if (nodes_.use_count() > 1) {
    nodes_ = std::make_shared<Nodes>(*nodes_);
  }
  return *nodes_;
}

const std::vector<DeviceNode>& DeviceTree::nodes() const {
  static const std::vector<DeviceNode> kNone;
  return nodes_ ? nodes_->nodes : kNone;
}

DeviceNode& DeviceTree::Add(DeviceNode node) {
  Nodes& own = Own();
  // The parent must already be in the tree to learn of its child; otherwise the node is stored
  // without that link. This comes before push_back, which may reallocate and leave the parent
  // pointer dangling. The returned reference has the same limit: it holds until the next Add.
  if (DeviceNode* parent = FindMutable(node.parent)) parent->children.push_back(node.id);
  own.index[node.id] = own.nodes.size();
  own.nodes.push_back(std::move(node));
  return own.nodes.back();
}

DeviceNode* DeviceTree::FindMutable(DevNode id) {
  // An unknown id is turned away before Own, so a failed lookup does not copy a shared block.
  if (!nodes_ || nodes_->index.find(id) == nodes_->index.end()) return nullptr;
  Nodes& own = Own();
  return &own.nodes[own.index.find(id)->second];
}

const DeviceNode* DeviceTree::Find(DevNode id) const {
  if (!nodes_) return nullptr;
  auto it = nodes_->index.find(id);
  return it == nodes_->index.end() ? nullptr : &nodes_->nodes[it->second];
}

std::vector<const DeviceNode*> DeviceTree::Members(DeviceClass device_class) const {
  std::vector<const DeviceNode*> members;
  for (const DeviceNode& node : nodes()) {
    if (node.InClass(device_class)) members.push_back(&node);
  }
  return members;
}

const DeviceNode* DeviceTree::FindByInterfacePath(DeviceClass device_class,
                                                  std::string_view path) const {
  if (path.empty()) return nullptr;
  // An exact match wins even when it comes later; the first match that differs only in case is
  // kept as the fallback.
  const DeviceNode* folded = nullptr;
  for (const DeviceNode& node : nodes()) {
    const std::string& own = node.InterfacePath(device_class);
    if (own == path) return &node;
    if (folded == nullptr && !own.empty() && SameIgnoringCase(own, path)) folded = &node;
  }
  return folded;
}

std::string StoragePathOnHubPort(const DeviceTree& tree, std::string_view hub_path, uint32_t port) {
  const DeviceNode* hub = tree.FindByInterfacePath(DeviceClass::kHub, hub_path);
  // Ports count from 1, so port 1 reads ports[0].
  if (hub == nullptr || port < 1 || port > hub->ports.size()) return {};
  const DeviceNode* device = tree.Find(hub->ports[port - 1].device);
  if (device == nullptr) return {};
  // The class is the outer loop, so a disk is preferred to a CD-ROM whatever the order of the
  // children.
  for (DeviceClass wanted : {DeviceClass::kDisk, DeviceClass::kCdrom}) {
    for (DevNode child : device->children) {
      const DeviceNode* unit = tree.Find(child);
      if (unit != nullptr && unit->InClass(wanted)) return unit->InterfacePath(wanted);
    }
  }
  return {};
}

}  // namespace platform
