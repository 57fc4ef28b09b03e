#pragma once

#include "sim/api.h"

// The simulator as the platform's backend for "sim:" paths: storage I/O on a simulated drive,
// its disk and volume controls, the USB topology of a simulated station and the descriptor
// requests its hubs forward to the drives. Nothing registers them behind a program's back: a
// tool, a test or the station's job on simulated drives calls this once at start.
namespace sim {

// Registers the simulator's openers for the "sim:" prefix with the platform
// (platform/backend_registry.h). Safe to call again and from several threads at once.
SIM_API void RegisterPlatformBackends();

}  // namespace sim
