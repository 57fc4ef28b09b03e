#pragma once

#include <array>
#include <cstdint>

#include "platform/byte_order.h"

// The 16-byte vendor command block that carries every request to a controller's firmware:
// byte 0 the operation code, byte 1 the module's index in the device's module list, byte 2 the
// module's function code, bytes 3..11 the function's parameters (wider fields big-endian), bytes
// 12..15 the four-character module tag. Bytes a command does not name are 0.
namespace vendor {

inline constexpr uint8_t kVendorOperationCode = 0xFC;
inline constexpr size_t kVendorCdbLength = 16;
inline constexpr size_t kTagOffset = 12;
// The index of a module the device does not offer.
inline constexpr uint8_t kAbsentModuleIndex = 255;

using VendorCommandBlock = std::array<uint8_t, kVendorCdbLength>;

// A cleared block with its operation code, module index, function code and tag in place.
constexpr VendorCommandBlock MakeVendorBlock(uint8_t module_index, uint8_t function,
                                             const uint8_t* tag) {
  VendorCommandBlock block{};
  block[0] = kVendorOperationCode;
  block[1] = module_index;
  block[2] = function;
  for (size_t i = 0; i < 4; ++i) block[kTagOffset + i] = tag[i];
  return block;
}

constexpr void PutBlockBe16(VendorCommandBlock& block, size_t at, uint32_t value) {
  platform::PutBe16(block.data() + at, static_cast<uint16_t>(value));
}
constexpr void PutBlockBe32(VendorCommandBlock& block, size_t at, uint32_t value) {
  platform::PutBe32(block.data() + at, value);
}

}  // namespace vendor
