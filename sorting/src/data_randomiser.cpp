/*
 * Scrambles a buffer by XOR with the bit stream of a 15-bit shift register started from the seed.
 * Because it is an XOR, a second call with the same seed, length and bit order restores the data.
 */
#include "sorting/data_randomiser.h"

namespace sorting {

namespace {

constexpr uint16_t kRegisterMask = 0x7FFF;  // S14..S0

// One pass over the buffer; the register carries on from byte to byte without being reloaded.
void XorKeyStream(uint8_t* buffer, uint16_t seed, uint32_t count, RandomiserBitOrder order) {
  if (buffer == nullptr) return;
  uint16_t state = seed & kRegisterMask;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t key = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      const uint16_t out = ((state >> 14) ^ (state >> 13)) & 1u;
      state = static_cast<uint16_t>(((state << 1) | out) & kRegisterMask);
      // Seed 0x4000 yields a 1 and then seven 0 bits, so the first key byte is 0x01 lowest first
      // and 0x80 highest first.
      const unsigned position = order == RandomiserBitOrder::kFirstBitLowest ? bit : 7 - bit;
      key = static_cast<uint8_t>(key | (out << position));
    }
    buffer[i] ^= key;
  }
}

}  // namespace

bool ScrambleBuffer(uint8_t* buffer, uint16_t seed, uint16_t length) {
  XorKeyStream(buffer, seed, length, RandomiserBitOrder::kFirstBitLowest);
  return true;
}

bool DataRandomiser(uint8_t* buffer, uint16_t seed, uint32_t count, int mode) {
  // Checked before the cast, so an unknown mode leaves the buffer unchanged.
  if (mode != static_cast<int>(RandomiserBitOrder::kFirstBitLowest) &&
      mode != static_cast<int>(RandomiserBitOrder::kFirstBitHighest)) {
    return false;
  }
  XorKeyStream(buffer, seed, count, static_cast<RandomiserBitOrder>(mode));
  return true;
}

}  // namespace sorting
