#pragma once

#include <cstdint>

#include "ze_mp_records.h"

namespace ze {

// The device flag byte of a run: option bits A 0x02, 0x04 and 0x08, 0x40 for OBP or TLC flash,
// 0x08 for TLC types 2 and 3.
uint8_t DeviceFlagOf(const ZeMpParameters& parameters);
// ScrambleMode: 0x80 when scrambling is on, ORed with the device flag byte.
uint8_t ScrambleModeOf(const ZeMpParameters& parameters);

}  // namespace ze
