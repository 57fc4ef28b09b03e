/*
 * Helpers for walking a snapshot of the device tree and for bringing device IDs into a comparable
 * form. Take fills the snapshot, and the other lookups read only that copy, with kNoDevNode
 * standing for "no such node" both as argument and as result.
 */
#include "dev_node_tree.h"

#include <algorithm>
#include <cctype>

#include "station/device/dev_node.h"

namespace station::tree {

bool Take(platform::DeviceTree& tree) {
  return platform::CurrentUsbTopology().Snapshot(tree);
}

// kNoDevNode is answered here without a lookup, so a result of FirstChild or NextSibling can be
// passed straight back in.
const platform::DeviceNode* Find(const platform::DeviceTree& tree, platform::DevNode node) {
  return node == platform::kNoDevNode ? nullptr : tree.Find(node);
}

platform::DevNode FirstChild(const platform::DeviceTree& tree, platform::DevNode node) {
  const platform::DeviceNode* found = Find(tree, node);
  return found == nullptr || found->children.empty() ? platform::kNoDevNode
                                                     : found->children.front();
}

// Goes up to the parent and takes the entry after the node in its child list. With children 5, 8,
// 9, node 8 gives 9 and node 9 gives kNoDevNode, as does a node without a parent.
platform::DevNode NextSibling(const platform::DeviceTree& tree, platform::DevNode node) {
  const platform::DeviceNode* found = Find(tree, node);
  const platform::DeviceNode* parent = found == nullptr ? nullptr : Find(tree, found->parent);
  if (parent == nullptr) return platform::kNoDevNode;
  auto it = std::find(parent->children.begin(), parent->children.end(), node);
  if (it == parent->children.end() || it + 1 == parent->children.end()) {
    return platform::kNoDevNode;
  }
  return *(it + 1);
}

std::vector<const platform::DeviceNode*> SetMembers(const platform::DeviceTree& tree,
                                                    platform::DeviceClass device_class) {
  std::vector<const platform::DeviceNode*> members = tree.Members(device_class);
  // Keeps the first kMaxSetMembers in the tree's order and drops the rest without telling the
  // caller.
  if (members.size() > kMaxSetMembers) members.resize(kMaxSetMembers);
  return members;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
  // char above 0x7F can have.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Upper-cases an ID and turns its backslashes into '#', as in device interface paths:
// usb\root_hub\4a becomes USB#ROOT_HUB#4A.
std::string PathForm(std::string_view id) {
  std::string out = Upper(id);
  std::replace(out.begin(), out.end(), '\\', '#');
  return out;
}

}  // namespace station::tree
