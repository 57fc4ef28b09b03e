#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/storage_io.h"
#include "platform/usb_topology.h"

namespace platform {

// What starts a path in the host's device namespace ("\\.\PHYSICALDRIVE1", "\\.\USB#...").
inline constexpr std::string_view kDevicePrefix = "\\\\.\\";

// Opens a host controller or hub of the process's USB topology (usb_topology.h) as a device with
// hub controls (hub_request.h): by the interface path the topology gives it ("\\.\USB#..."), or a
// host controller by its position ("\\.\HCD0" is the first). Each query reads the topology as it
// is at that moment. Null with os_error set (kFileNotFound) when the topology has no such node.
std::unique_ptr<StorageDevice> OpenTopologyNodeByPath(std::string_view interface_path,
                                                      uint32_t& os_error);
std::unique_ptr<StorageDevice> OpenHostControllerByNumber(uint32_t number, uint32_t& os_error);

}  // namespace platform
