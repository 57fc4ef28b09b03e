#pragma once

#include <string>

#include "platform/api.h"

// The station's network adapter address, as the serial numbers of mode "MAC + Increase" begin.
namespace platform {

// The hardware address of the first network adapter, in name order, that is not a loopback
// adapter and has a six-byte address other than all zeros: 12 upper-case hexadecimal digits
// ("0A1B2C3D4E5F"). Empty when the machine has none. `sysfs_root` is the kernel's sysfs ("/sys");
// the adapters are read from its class/net folder.
PLATFORM_API std::string StationAddress(const std::string& sysfs_root = "/sys");

}  // namespace platform
