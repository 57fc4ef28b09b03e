#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/api.h"

// Random numbers from the operating system's random source.
namespace platform {

// Fills `size` bytes from the system's random source; false when it cannot give them.
PLATFORM_API bool RandomBytes(void* buffer, size_t size);

// A number of 48 random bits (below 2^48), or none when the source fails.
PLATFORM_API std::optional<uint64_t> Random48Bits();

}  // namespace platform
