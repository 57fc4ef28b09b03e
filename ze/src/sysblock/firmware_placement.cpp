/*
 * Decides which page of a system block receives which part of the firmware code. The ranges are
 * first read out of the PROG descriptor, then the code is cut along them into pieces, one page per
 * piece, taken from the page list in order. Nothing is written to flash here; the result is a list
 * of pieces or a reason for refusal.
 */
#include "sysblock/firmware_placement.h"

#include <algorithm>

#include "device/command_units.h"
#include "platform/byte_order.h"

namespace ze {

namespace {

constexpr size_t kProgCountOffset = 6;
constexpr size_t kProgRangesOffset = 8;
constexpr size_t kProgRangeSize = 4;

// Rounds up to a sector: with 512-byte sectors, 1 and 512 give 512, and 513 gives 1024.
uint32_t WholeSectors(uint32_t bytes) {
  return (bytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
}

}  // namespace

std::vector<ProgRange> ProgRangesOf(const std::array<uint8_t, kProgDescriptorSize>& prog) {
  std::vector<ProgRange> ranges;
  const size_t room = (kProgDescriptorSize - kProgRangesOffset) / kProgRangeSize;
  // The count byte comes from the descriptor, so it is held to the number of ranges that fit; the
  // reads below stay inside the array.
  const size_t count = std::min<size_t>(prog[kProgCountOffset], room);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* r = prog.data() + kProgRangesOffset + i * kProgRangeSize;
    ranges.push_back({platform::GetBe16(r), platform::GetBe16(r + 2)});
  }
  return ranges;
}

bool PlaceFirmwareCode(uint32_t code_length, uint32_t page_size,
                       const std::vector<ProgRange>& ranges, const std::vector<uint16_t>& pages,
                       std::vector<FirmwarePiece>* pieces, std::string* reason) {
  pieces->clear();
  // Rounded down, so that a piece filling a page is still whole sectors.
  const uint32_t page_bytes = page_size / kSectorBytes * kSectorBytes;
  if (page_bytes == 0) {
    *reason = "firmware code: a page of " + std::to_string(page_size) + " bytes holds no sector";
    return false;
  }
  uint32_t placed = 0;
  size_t next_page = 0;
  for (const ProgRange& range : ranges) {
    // Example with 1024-byte pages, 1300 bytes of code and ranges of 600 and 700 bytes: the first
    // range rounds to 1024 and takes one piece of 1024. The second also rounds to 1024, but only
    // 276 bytes of code remain, so its piece is 512.
    uint32_t range_left = WholeSectors(range.length);
    while (range_left > 0 && placed < code_length) {
      if (next_page >= pages.size()) {
        *reason = "firmware code: the FIRM page list (" + std::to_string(pages.size()) +
                  " pages) ends with " + std::to_string(code_length - placed) +
                  " bytes of code left";
        return false;
      }
      const uint32_t piece = std::min({page_bytes, range_left, WholeSectors(code_length - placed)});
      pieces->push_back({pages[next_page++], placed, piece});
      // The last piece is rounded up, so this can pass code_length (1536 for 1300 in the example);
      // the checks therefore compare with >=.
      placed += piece;
      range_left -= piece;
    }
    if (placed >= code_length) return true;
  }
  // Reached with an empty range list, where code of zero length still counts as placed.
  if (placed >= code_length) return true;
  *reason = "firmware code: the PROG ranges hold " + std::to_string(placed) + " of its " +
            std::to_string(code_length) + " bytes";
  return false;
}

}  // namespace ze
