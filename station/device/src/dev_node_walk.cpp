/*
 * Answers questions about device nodes by reading a fresh snapshot of the topology on each call
 * and looking the node up in it. Questions about a single node go through WithNode, which turns an
 * unreadable topology or an unknown node into false. The driver-key search and the class lookups
 * scan many nodes and take their own snapshot. Nothing is kept between calls, so a node found by
 * one call can be gone by the next.
 */
#include <cctype>
#include <vector>

#include "dev_node_tree.h"
#include "station/device/dev_node.h"

namespace station {

namespace {

constexpr size_t kDeviceIdBufferSize = 200;

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && tree::Upper(a) == tree::Upper(b);
}

// Answers a question about one node of a fresh snapshot; false when the node is not there.
template <typename Answer>
bool WithNode(DevNode node, Answer answer) {
  platform::DeviceTree snapshot;
  if (!tree::Take(snapshot)) return false;
  const platform::DeviceNode* found = tree::Find(snapshot, node);
  return found != nullptr && answer(snapshot, *found);
}

// out is reset before the snapshot is taken, so after any failure, including a node at the end of
// its chain, the caller holds kNoDevNode and not an old node.
bool Walk(DevNode node, DevNode& out, DevNode (*step)(const platform::DeviceTree&, DevNode)) {
  out = platform::kNoDevNode;
  return WithNode(node, [&](const platform::DeviceTree& snapshot, const platform::DeviceNode&) {
    out = step(snapshot, node);
    return out != platform::kNoDevNode;
  });
}

}  // namespace

bool GetParentNode(DevNode node, DevNode& parent) {
  return Walk(node, parent, [](const platform::DeviceTree& snapshot, DevNode at) {
    // A step runs only after WithNode has found the node in this same snapshot; the unchecked
    // dereference relies on that.
    return snapshot.Find(at)->parent;
  });
}

bool GetChildNode(DevNode node, DevNode& child) {
  return Walk(node, child, &tree::FirstChild);
}

bool GetSiblingNode(DevNode node, DevNode& sibling) {
  return Walk(node, sibling, &tree::NextSibling);
}

// The longest id accepted has 199 characters. A longer one is refused, not cut, and id then keeps
// its earlier content.
bool GetDeviceIdText(DevNode node, std::string& id) {
  return WithNode(node, [&](const platform::DeviceTree&, const platform::DeviceNode& found) {
    // The id and its terminating zero must fit the 200-byte buffer.
    if (found.instance_id.empty() || found.instance_id.size() >= kDeviceIdBufferSize) {
      return false;
    }
    id = found.instance_id;
    return true;
  });
}

bool GetDriverKeyOfNode(DevNode node, std::string& key) {
  return WithNode(node, [&](const platform::DeviceTree&, const platform::DeviceNode& found) {
    if (found.driver_key.empty()) return false;
    key = found.driver_key;
    return true;
  });
}

bool FindDevNodeByDriverKey(std::string_view key, DevNode& node) {
  node = platform::kNoDevNode;
  platform::DeviceTree snapshot;
  if (key.empty() || !tree::Take(snapshot)) return false;
  // Child first, then sibling, then back up through the parents to their next sibling.
  DevNode at = snapshot.root();
  while (at != platform::kNoDevNode) {
    const platform::DeviceNode& current = *snapshot.Find(at);
    if (EqualIgnoringCase(current.driver_key, key)) {
      // A matching node without a description ends the search as a failure; later nodes with the
      // same key are not tried.
      if (current.description.empty()) return false;
      node = at;
      return true;
    }
    DevNode next = tree::FirstChild(snapshot, at);
    // With root R, its children A and B, and A1 under A, the order is R, A, A1, B: A1 has neither
    // child nor sibling, so at climbs to A, whose sibling is B. Climbing past the top leaves next
    // empty, which ends the outer loop too.
    while (next == platform::kNoDevNode && at != platform::kNoDevNode) {
      next = tree::NextSibling(snapshot, at);
      if (next == platform::kNoDevNode) at = snapshot.Find(at)->parent;
    }
    at = next;
  }
  return false;
}

bool IsChildOfUsbDevice(DevNode node) {
  platform::DeviceTree snapshot;
  if (node == platform::kNoDevNode || !tree::Take(snapshot)) return false;
  for (const platform::DeviceNode* member :
       tree::SetMembers(snapshot, platform::DeviceClass::kUsbDevice)) {
    // Only the first child of each member is compared, so a later sibling under the same device
    // gives false.
    if (tree::FirstChild(snapshot, member->id) == node) return true;
  }
  return false;
}

bool FindInterfacePathOfNode(platform::DeviceClass device_class, DevNode node, std::string& path) {
  platform::DeviceTree snapshot;
  if (node == platform::kNoDevNode || !tree::Take(snapshot)) return false;
  for (const platform::DeviceNode* member : tree::SetMembers(snapshot, device_class)) {
    if (member->id != node) continue;
    path = member->InterfacePath(device_class);
    return true;
  }
  return false;
}

bool IsNodeInClass(platform::DeviceClass device_class, DevNode node) {
  std::string ignored;
  return FindInterfacePathOfNode(device_class, node, ignored);
}

bool ReenumerateDevNode(DevNode node) {
  return node != platform::kNoDevNode && platform::CurrentUsbTopology().Reenumerate(node);
}

bool ReenumerateRoot() {
  platform::DeviceTree snapshot;
  return tree::Take(snapshot) && platform::CurrentUsbTopology().Reenumerate(snapshot.root());
}

// Returns 0 both for a node that is not there and for one whose address is 0.
uint32_t GetPortAddress(DevNode node) {
  uint32_t address = 0;
  WithNode(node, [&](const platform::DeviceTree&, const platform::DeviceNode& found) {
    address = found.address;
    return true;
  });
  return address;
}

// Counts the node itself and the siblings after it, not those before. Of three siblings the first
// gives 3 and the last 1; an absent node gives 0.
uint32_t CountSiblings(DevNode node) {
  uint32_t count = 0;
  WithNode(node, [&](const platform::DeviceTree& snapshot, const platform::DeviceNode&) {
    for (DevNode at = node; at != platform::kNoDevNode; at = tree::NextSibling(snapshot, at)) {
      ++count;
    }
    return true;
  });
  return count;
}

}  // namespace station
