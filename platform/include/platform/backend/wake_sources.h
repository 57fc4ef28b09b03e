#pragma once

#include <memory>
#include <string>

#include "platform/backend/topology_events.h"

namespace platform {

// Readable when a file in the folder was written, renamed into it, created or removed (inotify).
// Null when the folder cannot be watched.
PLATFORM_API std::unique_ptr<WakeSource> WatchFolder(const std::string& folder);

// Readable when the kernel reports a USB device, SCSI generic node or block device coming or
// going (a libudev monitor). libudev is loaded when the watch starts, so a host without it still
// runs the station, draining on a timer: null when it is missing or the monitor cannot start.
PLATFORM_API std::unique_ptr<WakeSource> WatchKernelDevices();

}  // namespace platform
