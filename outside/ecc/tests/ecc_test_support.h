// Helpers for the ECC tests: random data, encoding through the public API and bit errors placed
// by the documented layout of a code word.
#ifndef ZEECC_TESTS_ECC_TEST_SUPPORT_H
#define ZEECC_TESTS_ECC_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "zeecc.h"

namespace zeecc_test {

// The layout the header documents: per sector 1,024 data bytes, then 561 parity bits and 7
// padding bits; errors are placed by bit index within a sector, most significant bit first.
inline constexpr int kCorrectable = 40;
inline constexpr int kSectorData = 1024;
inline constexpr int kSectorCode = 1095;
inline constexpr int kParityFirstBit = kSectorData * 8;
inline constexpr int kCodeBits = kParityFirstBit + 561;
inline constexpr int kSectorBits = kSectorCode * 8;

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(std::mt19937& rng, size_t count) {
  Bytes bytes(count);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : bytes) b = static_cast<uint8_t>(byte(rng));
  return bytes;
}

inline Bytes Encode(const Bytes& data) {
  const int length = static_cast<int>(data.size());
  Bytes code(static_cast<size_t>(enCalcCodeLen_noHeader(length)));
  EXPECT_EQ(enEncode_ecc_noHeader(data.data(), length, code.data(), static_cast<int>(code.size())),
            1);
  return code;
}

struct Decoded {
  int result = -1;
  Bytes data;
};

inline Decoded Decode(const Bytes& code) {
  const int code_length = static_cast<int>(code.size());
  Decoded decoded;
  decoded.data.assign(static_cast<size_t>(deCalcDataLen_noHeader(code_length)), 0xA5);
  decoded.result = deDecode_ecc_noHeader(code.data(), code_length, decoded.data.data(),
                                         static_cast<int>(decoded.data.size()));
  return decoded;
}

inline void FlipBit(Bytes& code, int sector, int bit) {
  code[static_cast<size_t>(sector) * kSectorCode + bit / 8] ^=
      static_cast<uint8_t>(0x80 >> (bit % 8));
}

// count distinct bit indexes in [begin, end), in random order.
inline std::vector<int> DistinctBits(std::mt19937& rng, int count, int begin, int end) {
  std::vector<int> bits(static_cast<size_t>(end - begin));
  std::iota(bits.begin(), bits.end(), begin);
  std::shuffle(bits.begin(), bits.end(), rng);
  bits.resize(static_cast<size_t>(count));
  return bits;
}

inline int SectorsOf(const Bytes& code) {
  return static_cast<int>(code.size()) / kSectorCode;
}

// Flips count random code bits (data and parity, not padding) in every sector.
inline void FlipRandomBitsInEachSector(std::mt19937& rng, Bytes& code, int count) {
  for (int sector = 0; sector < SectorsOf(code); ++sector) {
    for (int bit : DistinctBits(rng, count, 0, kCodeBits)) FlipBit(code, sector, bit);
  }
}

}  // namespace zeecc_test

#endif
