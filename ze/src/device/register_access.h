#pragma once

#include <cstdint>

namespace ze {

// A register read or write the sorting engine asks for: the chip, the die and plane, and the
// data (length bytes at buffer).
struct ZeRegisterAccess {
  uint8_t channel = 0;
  uint8_t chip_enable = 0;
  uint8_t die = 0;
  uint8_t plane = 0;
  uint16_t length = 0;
  void* buffer = nullptr;
};

}  // namespace ze
