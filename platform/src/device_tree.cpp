#include <algorithm>
#include <cctype>

#include "platform/usb_topology.h"

namespace platform {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

DeviceNode& DeviceTree::Add(DeviceNode node) {
  if (DeviceNode* parent = FindMutable(node.parent)) parent->children.push_back(node.id);
  index_[node.id] = nodes_.size();
  nodes_.push_back(std::move(node));
  return nodes_.back();
}

DeviceNode* DeviceTree::FindMutable(DevNode id) {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

const DeviceNode* DeviceTree::Find(DevNode id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

std::vector<const DeviceNode*> DeviceTree::Members(DeviceClass device_class) const {
  std::vector<const DeviceNode*> members;
  for (const DeviceNode& node : nodes_) {
    if (node.InClass(device_class)) members.push_back(&node);
  }
  return members;
}

const DeviceNode* DeviceTree::FindByInterfacePath(DeviceClass device_class,
                                                  std::string_view path) const {
  if (path.empty()) return nullptr;
  const DeviceNode* folded = nullptr;
  for (const DeviceNode& node : nodes_) {
    const std::string& own = node.InterfacePath(device_class);
    if (own == path) return &node;
    if (folded == nullptr && !own.empty() && SameIgnoringCase(own, path)) folded = &node;
  }
  return folded;
}

std::string StoragePathOnHubPort(const DeviceTree& tree, std::string_view hub_path, uint32_t port) {
  const DeviceNode* hub = tree.FindByInterfacePath(DeviceClass::kHub, hub_path);
  if (hub == nullptr || port < 1 || port > hub->ports.size()) return {};
  const DeviceNode* device = tree.Find(hub->ports[port - 1].device);
  if (device == nullptr) return {};
  for (DeviceClass wanted : {DeviceClass::kDisk, DeviceClass::kCdrom}) {
    for (DevNode child : device->children) {
      const DeviceNode* unit = tree.Find(child);
      if (unit != nullptr && unit->InClass(wanted)) return unit->InterfacePath(wanted);
    }
  }
  return {};
}

}  // namespace platform
