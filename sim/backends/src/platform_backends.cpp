/*
 * Gathers the simulator's openers and path checks in one table and hands it to the platform in a
 * single call.
 */
#include "sim/platform_backends.h"

#include <mutex>
#include <string>

#include "platform/backend_registry.h"
#include "sim_control_pipe.h"
#include "sim_disk_device.h"
#include "sim_storage_device.h"
#include "sim_usb_topology.h"

namespace sim {

namespace {

// OpenSimUsbTopology is overloaded and takes a std::string, so this adapter copies the view and
// settles which overload goes in the table.
std::unique_ptr<platform::UsbTopology> OpenTopology(std::string_view folder) {
  return backends::OpenSimUsbTopology(std::string(folder));
}

}  // namespace

void RegisterPlatformBackends() {
  static std::once_flag registered;
  // A caller that arrives during the first registration waits here until it is complete.
  std::call_once(registered, [] {
    platform::PathBackends backends;
    backends.storage = &backends::OpenSimStorageDevice;
    backends.disk = &backends::OpenSimDiskDevice;
    backends.topology = &OpenTopology;
    backends.control_pipe = &backends::OpenSimControlPipe;
    backends.block_file = &backends::SimBlockFile;
    backends.file_operation = &backends::CheckSimFileOperation;
    backends.lock_folder = &backends::SimLockFolder;
    platform::RegisterPathBackends(platform::kSimPathPrefix, backends);
  });
}

}  // namespace sim
