#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The device-node look-ups and hub state changes that the port manager needs, behind a small
// interface of its own, so that the manager's sources need not see the whole device-node layer.
namespace station::port_lookup {

// The storage interface of the drive on a hub port.
struct StorageOnPort {
  std::string path;
  uint32_t node = 0;  // the device node the path was found from
  uint8_t kind = 0;   // 2 disk, 5 CD-ROM
};

// The host controllers' interface paths in enumeration order (indexes 0..126), up to the first
// index without a path.
std::vector<std::string> HostControllerPaths();

// By the driver key that the hub reports for the port: the key's device node, its first child
// and that child's storage interface.
bool ByDriverKey(const std::string& driver_key, StorageOnPort* storage);
// By the hub's device id and the port address of the USB device; the kind stays disk.
bool ByHubPort(const std::string& hub_path, uint32_t port, StorageOnPort* storage);

bool RestartHub(const std::string& hub_path);
bool SetHubEnabled(const std::string& hub_path, bool enabled);

}  // namespace station::port_lookup
