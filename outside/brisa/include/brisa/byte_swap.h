#pragma once

#include <cstdint>

// The utility library's byte swaps.
namespace brisa {

constexpr uint16_t Swap16bitEndian(uint16_t value) {
  return static_cast<uint16_t>(value << 8 | value >> 8);
}

constexpr uint32_t Swap32bitEndian(uint32_t value) {
  return value << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

}  // namespace brisa
