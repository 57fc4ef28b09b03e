#pragma once

#include <cstdint>

// The copy test's data patterns.
namespace station {

// Pattern numbers 0..11 (others leave the buffer as it is):
//   0 i mod 256; 1 the low byte of the C runtime generator's draws (seed 1, a generator of this
//   call's own); 2 a pseudo-random word rule over the same draws; 3..7 alternating byte pairs
//   (55 AA, AA 55, 5A A5, 00 FF, FF 00); 8 the caller's one byte; 9 the caller's two bytes
//   repeated; 10 unchanged; 11 every byte inverted. 8 and 9 without the caller's bytes leave the
//   buffer as it is.
inline constexpr uint32_t kTestPatternCount = 12;
void FillTestPattern(uint32_t pattern, uint8_t* buffer, uint32_t length, const uint8_t* user_bytes);

}  // namespace station
