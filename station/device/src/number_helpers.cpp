/*
 * Byte swaps, hexadecimal parsing and overflow-aware rounding on unsigned integers. The parser and
 * the rounding helpers report bad input as 0, which a caller cannot tell from a genuine zero.
 */
#include "station/device/number_helpers.h"

#include <limits>

#include "brisa/byte_swap.h"

namespace station {

uint16_t SwapEndian16(uint16_t value) {
  return brisa::Swap16bitEndian(value);
}

uint32_t SwapEndian32(uint32_t value) {
  return brisa::Swap32bitEndian(value);
}

// Skips leading white space and an optional 0x, then reads up to the first character that is no
// hex digit: " 0x1Fz" gives 31.
uint32_t HexTextToInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint64_t value = 0;
  bool any = false;
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (*p >= 'a' && *p <= 'f') {
      digit = *p - 'a' + 10;
    } else if (*p >= 'A' && *p <= 'F') {
      digit = *p - 'A' + 10;
    } else {
      break;
    }
    any = true;
    value = value << 4 | static_cast<uint64_t>(digit);
    // Checked after each digit, so the 64-bit value cannot wrap; "100000000" gives 0, while
    // leading zeros do no harm.
    if (value > std::numeric_limits<uint32_t>::max()) return 0;
  }
  return any ? static_cast<uint32_t>(value) : 0;
}

uint64_t CeilDiv64(uint64_t value, uint64_t divisor) {
  if (divisor == 0) return 0;
  // Adding divisor - 1 first could overflow near the top of the range; this form cannot. 10 by 4
  // gives 2 + 1 = 3.
  return value / divisor + (value % divisor != 0 ? 1 : 0);
}

uint64_t RoundUp64(uint64_t value, uint64_t multiple) {
  uint64_t count = CeilDiv64(value, multiple);
  // The zero test must come first, as it guards the division. 10 to a multiple of 4 gives 12.
  if (multiple == 0 || count > std::numeric_limits<uint64_t>::max() / multiple) return 0;
  return count * multiple;
}

}  // namespace station
