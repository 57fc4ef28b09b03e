#pragma once

#include <cstdint>

#include "platform/api.h"

namespace platform {

// The calling thread's last operating-system error (error_codes.h), as the failed platform call
// left it. One value per thread, shared by every library in the process.
PLATFORM_API uint32_t GetLastError();
PLATFORM_API void SetLastError(uint32_t code);

}  // namespace platform
