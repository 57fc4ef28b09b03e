/*
 * Finds the first flash name text in the firmware code and overwrites it in place with the name
 * from the device information, leaving the code's length unchanged.
 */
#include "tables/firmware_text_patch.h"

#include <algorithm>
#include <cstring>

namespace ze {

namespace {
constexpr size_t kNameArea = 16;
constexpr char kNand[] = "NAND";
constexpr char kFlash[] = "Flash";
constexpr size_t kNandLength = sizeof(kNand) - 1;
constexpr size_t kFlashLength = sizeof(kFlash) - 1;
// The byte between the words is not compared, so a space or a hyphen there matches alike.
constexpr size_t kFlashOffset = kNandLength + 1;  // one byte between the two words
}  // namespace

int PatchFirmwareText(std::span<uint8_t> code, std::span<const uint8_t> name_field) {
  if (code.size() < kFlashOffset + kFlashLength) return 0;
  for (size_t at = 0; at + kFlashOffset + kFlashLength <= code.size(); ++at) {
    if (std::memcmp(&code[at], kNand, kNandLength) != 0 ||
        std::memcmp(&code[at + kFlashOffset], kFlash, kFlashLength) != 0) {
      continue;
    }
    // A hit near the end shortens the area: with 12 bytes left, 12 are cleared and at most 12
    // written.
    const size_t area = std::min(kNameArea, code.size() - at);
    std::fill_n(code.begin() + static_cast<std::ptrdiff_t>(at), area, uint8_t{0});
    // An empty field leaves the area zeroed and still counts as patched. The test also keeps
    // size() - 1 below from wrapping.
    if (!name_field.empty()) {
      const size_t length =
          std::min({size_t{name_field[0]}, kNameArea, name_field.size() - 1, area});
      std::copy_n(name_field.begin() + 1, length, code.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return 1;
  }
  return 0;
}

}  // namespace ze
