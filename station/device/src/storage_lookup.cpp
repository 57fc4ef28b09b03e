/*
 * Resolves a device node, one of its later siblings or a USB hub port to the interface path of a
 * disk or CD-ROM. The hub and sibling lookups each work on a single snapshot of the device tree,
 * so the links they follow belong to one state of it. Disk is tried before CD-ROM throughout.
 */
#include "dev_node_tree.h"
#include "station/device/dev_node.h"

// From device nodes and hub ports to the storage paths a drive transport opens.
namespace station {

namespace {

// The node's disk interface path, else its CD-ROM interface path.
bool DiskOrCdromPath(const platform::DeviceTree& snapshot, DevNode node, std::string& path) {
  const platform::DeviceNode* found = tree::Find(snapshot, node);
  if (found == nullptr) return false;
  for (platform::DeviceClass device_class :
       {platform::DeviceClass::kDisk, platform::DeviceClass::kCdrom}) {
    if (found->InClass(device_class)) {
      path = found->InterfacePath(device_class);
      return true;
    }
  }
  return false;
}

}  // namespace

bool GetStorageInterface(DevNode node, std::string& path, uint8_t& kind) {
  // A disk counts only below a USB device. Another disk node falls through to the CD-ROM lookup,
  // which has no such condition.
  if (IsChildOfUsbDevice(node) &&
      FindInterfacePathOfNode(platform::DeviceClass::kDisk, node, path)) {
    kind = kStorageKindDisk;
    return true;
  }
  if (FindInterfacePathOfNode(platform::DeviceClass::kCdrom, node, path)) {
    kind = kStorageKindCdRom;
    return true;
  }
  return false;
}

bool GetStorageInterfacePath(DevNode node, std::string& path) {
  uint8_t ignored = 0;
  return GetStorageInterface(node, path, ignored);
}

bool FindStorageOnHubPort(std::string_view hub_path, uint32_t port, std::string& path,
                          DevNode& node) {
  // Reset before the first check, so a false return leaves no node behind.
  node = platform::kNoDevNode;
  platform::DeviceTree snapshot;
  if (hub_path.empty() || !tree::Take(snapshot)) return false;
  const std::string hub = tree::Upper(hub_path);
  for (const platform::DeviceNode* member :
       tree::SetMembers(snapshot, platform::DeviceClass::kUsbDevice)) {
    const platform::DeviceNode* parent = tree::Find(snapshot, member->parent);
    // An empty parent id would be found in any hub path, so it is ruled out before the substring
    // test.
    if (parent == nullptr || parent->instance_id.empty() || member->address != port ||
        hub.find(tree::PathForm(parent->instance_id)) == std::string::npos) {
      continue;
    }
    // The first device on the port decides: without a storage path on its first child, the search
    // ends.
    if (!DiskOrCdromPath(snapshot, tree::FirstChild(snapshot, member->id), path)) return false;
    node = member->id;
    return true;
  }
  return false;
}

bool GetStoragePathOfSibling(uint32_t n, DevNode node, std::string& path) {
  platform::DeviceTree snapshot;
  if (!tree::Take(snapshot) || tree::Find(snapshot, node) == nullptr) return false;
  DevNode at = node;
  // With n = 0 the node itself is looked up, with n = 2 the second sibling after it.
  for (uint32_t i = 0; i < n && at != platform::kNoDevNode; ++i) {
    at = tree::NextSibling(snapshot, at);
  }
  return DiskOrCdromPath(snapshot, at, path);
}

}  // namespace station
