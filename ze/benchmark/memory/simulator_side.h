#pragma once

// Registers the simulator's platform backends for "sim:" paths with every call into them, and
// the destruction of what they opened, on the simulator's side of the heap
// (allocation_sides.h): what the simulated drives hold is theirs, whichever station thread made
// them answer. Call once at the start, instead of sim::RegisterPlatformBackends.
namespace memory {

void RegisterSimulatorSideBackends();

}  // namespace memory
