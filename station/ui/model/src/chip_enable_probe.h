#pragma once

#include <cstdint>
#include <string>

#include "station/device/vendor_cmd_device.h"
#include "station/port/mp_device.h"

// The chip-enable routing of a freshly identified device: the drive's own read-ID table, read
// over a second handle, tells which physical chip enable serves each logical one.
namespace station::ui {

// The routing word of a chip-enable map: byte 0 lowest.
uint32_t ChipEnableRouting(const station::ChipEnableMap& map);

// Which map of the read-ID table becomes the routing: by channel (a forced identity) or by
// the table's positions (an identity read from the device map).
enum class RoutingSource : uint8_t { kChannelMap, kPositionMap };

// Opens `device_path` a second time without retries; when the drive lists its modules, routes
// both channels straight, reads the device map, and when the read-ID table comes back routes
// them by it and reads the map again. Nothing is changed when the drive does not answer.
void ProbeChipEnableRouting(station::port::CMPDevice& device, const std::string& device_path,
                            RoutingSource source);

}  // namespace station::ui
