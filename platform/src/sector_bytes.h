#pragma once

#include <cstdint>

namespace platform {

// The sector of every disk and volume the platform opens, makes or identifies.
inline constexpr uint32_t kSectorBytes = 512;

}  // namespace platform
