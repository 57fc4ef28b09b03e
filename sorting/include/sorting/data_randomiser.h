#pragma once

#include <cstdint>

// The data randomiser: page data is XORed with the key stream of a 15-bit linear feedback shift
// register (x^15 + x^14 + 1, Fibonacci form) started from a seed. The same call scrambles and
// unscrambles. Every library that scrambles pages calls this one implementation.
namespace sorting {

// How the eight key bits of one byte are packed. The flash path packs the first bit produced into
// bit 0; the partition step's access text packs it into bit 7.
enum class RandomiserBitOrder : int {
  kFirstBitLowest = 0,
  kFirstBitHighest = 1,
};

// XORs `length` bytes of `buffer` in place with the key stream of `seed` (bit 15 of the seed does
// not count). The register starts afresh from the seed on every call. Always true; a length of 0
// or a null buffer changes nothing.
bool ScrambleBuffer(uint8_t* buffer, uint16_t seed, uint16_t length);

// The same key stream over `count` bytes in the bit order `mode` names (0: as ScrambleBuffer,
// 1: the first key bit in bit 7). False, with the buffer untouched, for any other mode.
bool DataRandomiser(uint8_t* buffer, uint16_t seed, uint32_t count, int mode = 0);

}  // namespace sorting
