#pragma once

#include <string>

#include "platform/api.h"

// The calling process's memory as the kernel counts it, for the benchmarks' figures.
namespace platform {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
PLATFORM_API double ProcessStatusMiB(const std::string& field);

// Starts a new peak of the resident size (VmHWM) at the current size; false where the kernel
// does not allow it, and the peak is then the process's whole life's.
PLATFORM_API bool ResetPeakResident();

}  // namespace platform
