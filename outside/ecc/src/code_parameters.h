// The shape of one sector's code word and the polynomial type its parity is computed in.
#ifndef ZEECC_CODE_PARAMETERS_H
#define ZEECC_CODE_PARAMETERS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "galois_field.h"

namespace zeecc {

// Bit errors corrected per sector.
inline constexpr int kCorrectableBits = 40;
inline constexpr int kSectorDataBytes = 1024;
// Generator (x + 1) * lcm(minimal polynomials of alpha^1 .. alpha^2t): 14 bits for each of the t
// odd roots plus one for the even-weight factor.
inline constexpr int kParityBits = GaloisField::kBits * kCorrectableBits + 1;
inline constexpr int kParityBytes = (kParityBits + 7) / 8;
inline constexpr int kSectorCodeBytes = kSectorDataBytes + kParityBytes;
// Bits the BCH code word covers; the rest of the last parity byte is padding.
inline constexpr int kCodeBits = kSectorDataBytes * 8 + kParityBits;

static_assert(kParityBits == 561);
static_assert(kParityBytes == 71);
static_assert(kSectorCodeBytes == 1095);
static_assert(kCodeBits == 8753);
static_assert(kCodeBits <= GaloisField::kOrder, "a shortened code cannot outgrow the field");

// A polynomial over GF(2) of degree below 576, little-endian: bit k % 64 of word k / 64 is the
// coefficient of x^k. It holds the generator (degree 561) and every remainder modulo it.
inline constexpr int kPolynomialWords = 9;
using BitPolynomial = std::array<uint64_t, kPolynomialWords>;
static_assert(kPolynomialWords * 64 > kParityBits);

inline bool Coefficient(const BitPolynomial& p, int k) {
  return (p[static_cast<std::size_t>(k / 64)] >> (k % 64)) & 1;
}
inline void FlipCoefficient(BitPolynomial& p, int k) {
  p[static_cast<std::size_t>(k / 64)] ^= uint64_t{1} << (k % 64);
}

}  // namespace zeecc

#endif
