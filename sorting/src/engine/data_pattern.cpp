/*
 * Fills a buffer with a numbered test pattern: a byte counter, random words, alternating bytes, or
 * bytes the caller supplies. Type 10 calls back into FillPattern for each whole sector and
 * scrambles the outcome. The random generator belongs to the caller and advances with use, so
 * repeating a random fill needs the same generator state.
 */
#include "engine/data_pattern.h"

#include "engine/sort_command_codes.h"
#include "sorting/data_randomiser.h"

namespace sorting {

namespace {

constexpr uint16_t kMixedPatternSeed = 0xAAAA;

// Types 1 and 2: a 16-bit word drawn afresh every eight bytes, its low byte the output, shifted
// right after each byte; every sector starts with a marker byte.
void FillRandomWords(uint8_t* buffer, uint32_t length, bool inverted, CrtRandom& random) {
  uint16_t word = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (i % 8 == 0) {
      // High is drawn before low, and swapping them would change the pattern. A fill of 20 bytes
      // starts three groups and takes six draws.
      uint8_t high = static_cast<uint8_t>(random.Next());
      uint8_t low = static_cast<uint8_t>(random.Next());
      switch (i % 32) {
        case 0:
          high |= 0x50;
          low |= 0xA3;
          break;
        case 8:
          high |= 0xC0;
          low |= 0xCA;
          break;
        default:
          high |= 0xA0;
          low |= 0x35;
          break;
      }
      word = static_cast<uint16_t>(high << 8 | low);
    }
    if (i % kSectorBytes == 0) {
      // Replaces the low byte after the draw, so the marker's bits also shift into the bytes that
      // follow. In the inverted type, 0xAA comes out as 0x55.
      word = static_cast<uint16_t>((word & 0xFF00) | ((i & 0x200) == 0 ? 0xAA : 0x55));
    }
    const uint8_t out = static_cast<uint8_t>(word);
    buffer[i] = inverted ? static_cast<uint8_t>(~out) : out;
    // 0x50A3 puts out 0xA3, then 0x51, then 0x28.
    word = static_cast<uint16_t>(word >> 1);
  }
}

void FillAlternating(uint8_t* buffer, uint32_t length, uint8_t even, uint8_t odd) {
  for (uint32_t i = 0; i < length; ++i) buffer[i] = (i % 2 == 0) ? even : odd;
}

}  // namespace

void FillPattern(unsigned type, uint8_t* buffer, uint32_t length, const uint8_t* pattern_bytes,
                 CrtRandom& random) {
  if (buffer == nullptr) return;
  switch (type) {
    case 0:
      for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(i);
      break;
    case 1:
    case 2:
      // From the same generator state, type 1 is the bitwise complement of type 2.
      FillRandomWords(buffer, length, type == 1, random);
      break;
    case 3:
      FillAlternating(buffer, length, 0x55, 0xAA);
      break;
    case 4:
      FillAlternating(buffer, length, 0xAA, 0x55);
      break;
    case 5:
      FillAlternating(buffer, length, 0x5A, 0xA5);
      break;
    case 6:
      FillAlternating(buffer, length, 0x00, 0xFF);
      break;
    case 7:
      FillAlternating(buffer, length, 0xFF, 0x00);
      break;
    case 8:
      if (pattern_bytes == nullptr) return;
      for (uint32_t i = 0; i < length; ++i) buffer[i] = pattern_bytes[0];
      break;
    case 9:
      if (pattern_bytes == nullptr) return;
      // With an odd length the last byte keeps its old value.
      for (uint32_t k = 0; k < length / 2; ++k) {
        buffer[2 * k] = pattern_bytes[0];
        buffer[2 * k + 1] = pattern_bytes[1];
      }
      break;
    case 10:
      // A tail shorter than a sector is left unwritten. `chunk % 8` selects types 0 to 7, so the
      // recursion goes one level deep and needs no `pattern_bytes`.
      for (uint32_t chunk = 0; (chunk + 1) * kSectorBytes <= length; ++chunk) {
        uint8_t* at = buffer + chunk * kSectorBytes;
        FillPattern(chunk % 8, at, kSectorBytes, pattern_bytes, random);
        ScrambleBuffer(at, kMixedPatternSeed, static_cast<uint16_t>(kSectorBytes));
      }
      break;
    case 12:
      for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
      break;
    default:
      break;
  }
}

}  // namespace sorting
