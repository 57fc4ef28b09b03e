#pragma once

#include <cstdint>
#include <string>

#include "platform/api.h"

namespace platform {

// The calling thread's last operating-system error (error_codes.h), as the failed platform call
// left it. One value per thread, shared by every library in the process.
PLATFORM_API uint32_t GetLastError();
PLATFORM_API void SetLastError(uint32_t code);

// Why the calling thread's last failed open failed, in the backend's own words (a simulated
// drive's damaged file and line, ...); empty when the backend said nothing more than the code.
// Every drive open clears it before it tries, so it never names an older failure.
PLATFORM_API std::string LastErrorReason();
PLATFORM_API void SetLastErrorReason(std::string reason);

}  // namespace platform
