#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/api.h"
#include "win_types.h"

// Opening any device the station reaches by path: drives, volumes, disks and hubs. The handle is
// a storage handle (storage_io.h) whose device also offers the volume and disk controls
// (disk_controls.h) or, for a hub, the hub's descriptor request (hub_request.h).
namespace platform {

enum class DevicePathKind : uint8_t {
  kInvalid,
  kSimDrive,        // "sim:<drive folder>", or another registered prefix (backend_registry.h)
  kVolumeLetter,    // "\\.\E:": the volume of a drive letter (drive_letters.h)
  kPhysicalDrive,   // "\\.\PHYSICALDRIVE<n>": the disk whose device number is n
  kHostController,  // "\\.\HCD<n>": the n-th USB host controller of the topology, from 0
  kUsbNode,         // "\\.\<name>": a USB hub or host controller by its topology path
  kNode             // anything else: a Linux device node (/dev/sg*, /dev/sd*)
};

struct DevicePath {
  DevicePathKind kind = DevicePathKind::kInvalid;
  std::string target;  // folder, node, or the name after "\\.\"
  char letter = 0;
  uint32_t number = 0;
};

// What a path names, without touching the device.
PLATFORM_API DevicePath ParseDevicePath(std::string_view path);

// Opens a device by path; null with the last error set (error_codes.h) when it cannot be opened
// (kNoBackend for a "sim:" path while the simulator's backends are not registered).
// Host controllers and hubs are those of the process's USB topology (usb_topology.h).
PLATFORM_API HANDLE OpenDevice(const char* path);

// Device numbers of simulated drives: one per drive folder for the life of the process, so that a
// volume handle and a drive handle of one simulated drive compare equal.
PLATFORM_API uint32_t SimDriveNumber(const std::string& canonical_folder);
// The folder of a simulated drive number; empty when no drive has it.
PLATFORM_API std::string SimDriveFolder(uint32_t number);
// Simulated drive numbers start here: block major 4095, which Linux does not give out.
inline constexpr uint32_t kFirstSimDriveNumber = 0xFFF00000;

}  // namespace platform
