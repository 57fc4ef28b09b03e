/*
 * Finds host controllers and the storage interface behind a hub port through the device-node
 * layer, and passes hub state changes on to it. The look-ups write their result only on success,
 * so a failed call leaves the caller's structure as it was.
 */
#include "port_device_lookup.h"

#include "station/device/dev_node.h"

namespace station::port_lookup {

std::vector<std::string> HostControllerPaths() {
  std::vector<std::string> paths;
  CDevInfoSet controllers;
  if (!controllers.Open(platform::DeviceClass::kHostController)) return paths;
  // The first index without a member or a path ends the list; the bound stops an enumeration that
  // would not end by itself.
  for (uint32_t index = 0; index < kMaxSetMembers; ++index) {
    std::string path;
    if (!controllers.SetIndex(index) || !controllers.GetInterfacePath(path)) break;
    paths.push_back(std::move(path));
  }
  return paths;
}

bool ByDriverKey(const std::string& driver_key, StorageOnPort* storage) {
  DevNode node = platform::kNoDevNode;
  DevNode child = platform::kNoDevNode;
  std::string path;
  uint8_t kind = kStorageKindDisk;
  if (storage == nullptr || !FindDevNodeByDriverKey(driver_key, node) ||
      !GetChildNode(node, child) || !GetStorageInterface(child, path, kind)) {
    return false;
  }
  storage->path = path;
  // This is the child that carries the storage interface, not the device node that the driver key
  // belongs to.
  storage->node = child;
  storage->kind = kind;
  return true;
}

bool ByHubPort(const std::string& hub_path, uint32_t port, StorageOnPort* storage) {
  std::string path;
  DevNode node = platform::kNoDevNode;
  if (storage == nullptr || !FindStorageOnHubPort(hub_path, port, path, node)) return false;
  storage->path = path;
  storage->node = node;
  // This look-up yields no kind, so even a CD-ROM is reported as a disk.
  storage->kind = kStorageKindDisk;
  return true;
}

bool RestartHub(const std::string& hub_path) {
  return RestartHubByPath(hub_path);
}

bool SetHubEnabled(const std::string& hub_path, bool enabled) {
  return enabled ? EnableHubByPath(hub_path) : DisableHubByPath(hub_path);
}

}  // namespace station::port_lookup
