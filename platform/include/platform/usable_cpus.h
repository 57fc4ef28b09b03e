#pragma once

#include <cstdint>

#include "platform/api.h"

// How many processors this process may run on.
namespace platform {

// The processors in the calling thread's affinity mask (what `taskset` or a container allows),
// at least 1. The machine's processor count overstates the work a pinned process can do at once.
PLATFORM_API uint32_t UsableCpuCount();

}  // namespace platform
