#pragma once

#include <cstdint>

// The codes the normal class's page writers leave besides those of the page primitives: a page
// that reads back other than it was written, and firmware code the image does not hold (the
// codes the system block writer gives the same faults).
namespace ze::normal_error {

inline constexpr uint32_t kReadBackDiffers = 0x2000107Cu;
inline constexpr uint32_t kFirmwareNotInImage = 0x2000107Du;

}  // namespace ze::normal_error
