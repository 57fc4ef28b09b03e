#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The LINF page that names where a drive's PINF page lies, as the station's readers (the record
// viewer and the information window) find it on the flash: plain, or with every bit inverted.
namespace station::linf {

inline constexpr size_t kInvertedHead = 16;  // what an inverted LINF page gets back
inline constexpr size_t kUnit = 5;           // big-endian: the PINF page's 64-page unit
inline constexpr size_t kPageInUnit = 7;     // big-endian: its page within the unit
inline constexpr size_t kScramble = 12;      // the scrambler's mode and parameter
inline constexpr size_t kSeed = 13;          // big-endian: the scrambler's seed
inline constexpr uint32_t kPageUnit = 64;

// Whether `bytes` begin with the four characters of `tag`, as stored or bitwise inverted.
inline bool Begins(const uint8_t* bytes, const char* tag) {
  return std::memcmp(bytes, tag, 4) == 0;
}
inline bool BeginsInverted(const uint8_t* bytes, const char* tag) {
  for (size_t i = 0; i < 4; ++i) {
    if (static_cast<uint8_t>(~bytes[i]) != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

}  // namespace station::linf
