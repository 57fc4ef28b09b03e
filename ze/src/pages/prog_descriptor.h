#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/controller_kind.h"

// The PROG descriptor of the production classes (40 bytes reserved in the PINF page): where the
// copies of the firmware code lie, as ranges {16-bit start sector, 16-bit length in bytes}.
namespace ze {

inline constexpr size_t kProgDescriptorSize = 40;

struct ProgInputs {
  ControllerKind kind = ControllerKind::kUnknown;
  uint8_t unit = 0;              // NFTL state byte 131
  uint8_t nftl_byte_133 = 0;     // kind 11: nonzero halves the unit
  bool force_one_plane = false;  // other kinds: off halves the unit
  uint32_t firmware_length = 0;  // bytes (other kinds)
  uint16_t page_size = 0;        // the first range starts at sector page_size / 512
};

// Kind 11: eight ranges of fixed lengths; other kinds: four ranges of the firmware length, every
// R sectors apart (R = whole sectors of the length rounded up to a multiple of the unit).
// Fails when the (halved) unit is 0, or a start sector or length does not fit 16 bits.
bool BuildProgDescriptor(const ProgInputs& in, std::array<uint8_t, kProgDescriptorSize>* out,
                         std::string* reason);

}  // namespace ze
