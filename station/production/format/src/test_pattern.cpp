/*
 * Fills a buffer with one of several numbered byte patterns. FillTestPattern picks the rule by
 * number and hands the longer ones to FillWordRule and FillPairs. The random generator starts from
 * seed 1 on every call, so patterns 1 and 2 give the same bytes for the same length and can be
 * produced again for comparison. Pattern 11 works on what the buffer already holds, and an unknown
 * number leaves it alone.
 */
#include "station/format/test_pattern.h"

#include "sorting/crt_random.h"

namespace station {

namespace {

// Pattern 2: a 16-bit word carried from byte to byte, refilled from two draws every 8 bytes,
// with fixed bits by the position inside 32 bytes, and a marker byte at every 512.
void FillWordRule(uint8_t* buffer, uint32_t length, sorting::CrtRandom& random) {
  uint32_t word = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (i % 8 == 0) {
      const bool f = (i & 0x10) != 0;
      // The low byte's draw comes first.
      const uint32_t low = static_cast<uint32_t>(random.Next()) & 0xFF;
      const uint32_t high = static_cast<uint32_t>(random.Next()) & 0xFF;
      // The draws are random except for bits forced to 1, which depend on the offset within 32
      // bytes: offset 0 forces 0xA3 in the low byte and 0x50 in the high, offset 8 forces 0xCA and
      // 0xC0, offsets 16 and 24 force 0x35 and 0xA0.
      if (i % 32 != 0) {
        word = (low | (f ? 0x35 : 0xCA) | (f ? 0 : 0x80)) |
               ((high | (f ? 0 : 0xC0) | (f ? 0xA0 : 0)) << 8);
      } else {
        word = (low | (f ? 0x5C : 0xA3) | (f ? 0 : 0x80)) |
               ((high | (f ? 0x03 : 0) | (f ? 0 : 0x50)) << 8);
      }
    }
    // Must follow the refill, which also falls on multiples of 512 and would overwrite the marker.
    // Offset 0 gets 0xAA, 512 gets 0x55, 1024 gets 0xAA again.
    if (i % 512 == 0) word = (word & 0xFF00) | ((i & 0x200) != 0 ? 0x55 : 0xAA);
    buffer[i] = static_cast<uint8_t>(word & 0xFF);
    // Each byte is the previous window moved up one bit: the first shows bits 0 to 7 of the word,
    // the eighth bits 7 to 14.
    word = (word >> 1) & 0xFFFF;
  }
}

void FillPairs(uint8_t* buffer, uint32_t length, uint8_t even, uint8_t odd) {
  for (uint32_t i = 0; i < length; ++i) buffer[i] = i % 2 == 0 ? even : odd;
}

}  // namespace

// A null buffer is ignored. Pattern 8 reads one user byte and pattern 9 two; without them the
// buffer keeps its contents.
void FillTestPattern(uint32_t pattern, uint8_t* buffer, uint32_t length,
                     const uint8_t* user_bytes) {
  if (buffer == nullptr) return;
  sorting::CrtRandom random(1);
  switch (pattern) {
    case 0:
      for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(i);
      break;
    case 1:
      for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(random.Next());
      break;
    case 2:
      FillWordRule(buffer, length, random);
      break;
    case 3:
      FillPairs(buffer, length, 0x55, 0xAA);
      break;
    case 4:
      FillPairs(buffer, length, 0xAA, 0x55);
      break;
    case 5:
      FillPairs(buffer, length, 0x5A, 0xA5);
      break;
    case 6:
      FillPairs(buffer, length, 0x00, 0xFF);
      break;
    case 7:
      FillPairs(buffer, length, 0xFF, 0x00);
      break;
    case 8:
      if (user_bytes != nullptr) {
        for (uint32_t i = 0; i < length; ++i) buffer[i] = user_bytes[0];
      }
      break;
    case 9:
      if (user_bytes != nullptr) {
        // Whole pairs only: with a length of 5, bytes 0 to 3 are written and byte 4 keeps its
        // value.
        for (uint32_t i = 0; i + 1 < length; i += 2) {
          buffer[i] = user_bytes[0];
          buffer[i + 1] = user_bytes[1];
        }
      }
      break;
    case 11:
      // Applying it twice restores the buffer.
      for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
      break;
    default:
      break;
  }
}

}  // namespace station
