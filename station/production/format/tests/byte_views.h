#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace station::testing {

// The bytes of a record or an image, to compare a stretch of it with the values expected.
inline std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) {
  return std::vector<uint8_t>(p, p + n);
}
// The characters of a text as bytes, without its terminating zero.
inline std::vector<uint8_t> Text(const char* text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

}  // namespace station::testing
