#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bit maps of the analysis: bit n is bit (n mod 8) of byte n / 8; clear = usable or member.
namespace vor {

using BitMap = std::vector<uint8_t>;

inline size_t MapBytes(uint32_t bits) {
  return (static_cast<size_t>(bits) + 7) / 8;
}
inline bool BitSet(const uint8_t* map, uint32_t n) {
  return (map[n / 8] >> (n % 8) & 1) != 0;
}
inline void SetBit(uint8_t* map, uint32_t n) {
  map[n / 8] = static_cast<uint8_t>(map[n / 8] | 1u << (n % 8));
}
inline void ClearBit(uint8_t* map, uint32_t n) {
  map[n / 8] = static_cast<uint8_t>(map[n / 8] & ~(1u << (n % 8)));
}
// Number of clear bits among the first `bits`.
inline uint32_t GoodCount(const uint8_t* map, uint32_t bits) {
  uint32_t good = 0;
  for (uint32_t n = 0; n < bits; ++n) good += BitSet(map, n) ? 0 : 1;
  return good;
}

}  // namespace vor
