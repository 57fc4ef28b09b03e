#pragma once

#include <cstdint>

namespace ze {

// The unit of every sector count a vendor command carries and of the buffers it moves.
inline constexpr uint32_t kSectorBytes = 512;
// A channel or chip enable travels in four bits of a command.
inline constexpr uint8_t kMaxNibble = 0x0F;

}  // namespace ze
