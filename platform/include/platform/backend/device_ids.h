#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/api.h"
#include "platform/usb_topology.h"

// Instance ids, interface paths and driver keys of the device tree, in the forms the station's
// matching rules read ("ROOT_HUB30" in a root hub's id, "#VID_05E3&PID_0608#" in a hub path).
// Every topology backend (the sysfs one here, the simulator's) builds its nodes' names here.
namespace platform::ids {

inline constexpr std::string_view kRootId = "HTREE\\ROOT\\0";

// Interface class GUIDs, the last part of an interface path.
inline constexpr std::string_view kHostControllerInterface =
    "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
inline constexpr std::string_view kHubInterface = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
inline constexpr std::string_view kUsbDeviceInterface = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// "USB\ROOT_HUB30\<instance>" for USB 3.x, "ROOT_HUB20" for USB 2.x, "ROOT_HUB" below.
PLATFORM_API std::string RootHubId(uint16_t bcd_usb, std::string_view instance);
// "USB\VID_05E3&PID_0608\<instance>".
PLATFORM_API std::string UsbDeviceId(uint16_t vendor_id, uint16_t product_id,
                                     std::string_view instance);
// "USBSTOR\DISK&VEN_<vendor>&PROD_<product>\<instance>" (CDROM for a CD-ROM unit); blanks in the
// texts become '_' and characters outside printable ASCII are dropped.
PLATFORM_API std::string StorageId(bool cdrom, std::string_view vendor, std::string_view product,
                                   std::string_view instance);
// "PCI\<name>\<instance>".
PLATFORM_API std::string HostControllerId(std::string_view name, std::string_view instance);

// The id with every '\' turned into '#', as interface paths and hub names carry it.
PLATFORM_API std::string PathFormOfId(std::string_view id);
// "\\.\" + the path form of the id + "#" + the interface class GUID.
PLATFORM_API std::string InterfacePath(std::string_view id, std::string_view interface_guid);

// "{setup class guid}\NNNN": unique among the nodes of a backend, and stable with the node id.
PLATFORM_API std::string DriverKey(NodeKind kind, DevNode node);

// Whether a serial number can stand as the instance part of an id: letters and digits only.
PLATFORM_API bool IsPlainSerial(std::string_view serial);

}  // namespace platform::ids
