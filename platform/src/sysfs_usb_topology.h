#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"
#include "platform/backend/node_registry.h"
#include "platform/usb_topology.h"

namespace platform {

struct SysfsOptions {
  std::string root;                          // "/sys", or a tree laid out like it
  std::string mounts = "/proc/self/mounts";  // where mount points are looked up
};

// The USB devices of the Linux kernel under a sysfs tree: one host controller node per USB bus
// with its root hub, hubs and devices by their ports (bus/usb/devices), storage units from the
// SCSI devices of a device's interfaces with their SCSI generic node (the storage path), block
// device and mount point. Exported for tests, which run it over a tree of their own. Node keys are
// the devices' sysfs folders. Restart writes the `authorized` attribute 0 then 1, enable and
// disable write it once; eject writes the SCSI device's `delete`; re-enumeration writes the SCSI
// host's `scan` or the SCSI device's `rescan`.
class PLATFORM_API SysfsUsbTopology : public UsbTopology {
 public:
  explicit SysfsUsbTopology(SysfsOptions options);

  std::string Where() const override { return "sys:" + options_.root; }
  bool Snapshot(DeviceTree& tree) override;
  bool Restart(DevNode node) override;
  bool SetEnabled(DevNode node, bool enabled) override;
  bool Eject(DevNode node) override;
  bool Reenumerate(DevNode node) override;
  std::unique_ptr<TopologyEvents> Watch() override;

 protected:
  // Writes one attribute file; false with the last error set. Tests record the writes here.
  virtual bool WriteAttribute(const std::string& path, std::string_view value);

 private:
  // The node's key when it is in the tree now, with the tree.
  bool Locate(DevNode node, DeviceTree* tree, std::string* key);
  bool WriteAll(const std::vector<std::pair<std::string, std::string>>& writes);

  const SysfsOptions options_;
  NodeRegistry registry_;
};

// Opens on any root; a root that is not there fails at the first snapshot.
PLATFORM_API std::unique_ptr<UsbTopology> OpenSysfsUsbTopology(const SysfsOptions& options);

}  // namespace platform
