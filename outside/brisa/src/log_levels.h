#pragma once

#include <cstdint>

namespace brisa {

// The level the library's own error lines carry in a FileLog.
inline constexpr uint32_t kErrorLevel = 8;

}  // namespace brisa
