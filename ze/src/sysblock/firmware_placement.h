#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/prog_descriptor.h"

// Where the firmware code goes in a system block: the code is cut into pieces of whole 512-byte
// sectors laid, range after range of the PROG descriptor, into the pages of the FIRM page list in
// order. Each range starts on a page of its own; a piece is at most a page and never longer than
// the rest of its range (rounded up to a whole sector) nor than the rest of the code.
namespace ze {

struct FirmwarePiece {
  uint16_t page = 0;         // page of the block
  uint32_t code_offset = 0;  // bytes into the code
  uint32_t length = 0;       // bytes written from the code buffer: whole sectors
  bool operator==(const FirmwarePiece&) const = default;
};

struct ProgRange {
  uint16_t start_sector = 0;
  uint16_t length = 0;  // bytes
};

// The ranges of a PROG descriptor (count at byte 6, ranges from byte 8).
std::vector<ProgRange> ProgRangesOf(const std::array<uint8_t, kProgDescriptorSize>& prog);

// Fails (reason named) when the page list runs out before the code is placed, or when the ranges
// cannot hold the code.
bool PlaceFirmwareCode(uint32_t code_length, uint32_t page_size,
                       const std::vector<ProgRange>& ranges, const std::vector<uint16_t>& pages,
                       std::vector<FirmwarePiece>* pieces, std::string* reason);

}  // namespace ze
