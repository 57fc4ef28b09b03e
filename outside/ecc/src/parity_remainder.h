// The remainder of a sector's data, times x^kParityBits, modulo the generator: the parity before
// its mask, and what the decoder compares with the stored parity. Two ways to compute it give the
// same bits: carry-less multiplication where the processor has it, a byte table everywhere.
#ifndef ZEECC_PARITY_REMAINDER_H
#define ZEECC_PARITY_REMAINDER_H

#include <array>
#include <cstdint>

#include "code_parameters.h"

namespace zeecc {

enum class RemainderPath {
  // Division a byte at a time through a 256-entry table: any processor, one serial chain.
  kPortable,
  // Each 64-bit word of data times its own constant x^k mod g with PCLMULQDQ, the products summed
  // and reduced once at the end: no serial chain (x86 with PCLMULQDQ and SSSE3).
  kCarrylessMultiply,
};

// True when this processor can run the path.
bool RemainderPathAvailable(RemainderPath path);
// The path the library uses: the fastest one the processor can run.
RemainderPath ChooseRemainderPath(bool carryless_multiply_available);
RemainderPath FastestRemainderPath();

// Carry-less multiplication constants. Word j of the data (bytes 8j .. 8j + 7, most significant
// first) stands at x^(64 (127 - j) + 561) in the dividend; its constant is that power mod g.
struct alignas(16) CarrylessTables {
  static constexpr int kPairs = kSectorDataBytes / 16;
  // fold[p][i]: word i of the constants of data words 2p + 1 (low half) and 2p (high half), in the
  // order a byte-reversed 16-byte load of the pair puts those words.
  uint64_t fold[kPairs][kPolynomialWords][2];
  BitPolynomial generator;
  // floor(x^(561 + 63) / g), degree 63: the Barrett constant of the final reduction.
  uint64_t barrett;
};

class ParityRemainder {
 public:
  // generator: all its coefficients. path must be available on this processor.
  ParityRemainder(const BitPolynomial& generator, RemainderPath path);

  RemainderPath path() const { return path_; }
  // kSectorDataBytes of data; the result has degree below kParityBits.
  BitPolynomial Compute(const uint8_t* data) const;

 private:
  // 576-bit register of the byte table, most significant word first: x^k of the remainder at
  // bit k + 15, so that the generator shifted up by 7 bits has a whole number of bytes of degree.
  using Register = std::array<uint64_t, kPolynomialWords>;

  BitPolynomial PortableCompute(const uint8_t* data) const;

  RemainderPath path_;
  std::array<Register, 256> byte_table_{};
  CarrylessTables carryless_{};
};

// The carry-less path itself (parity_remainder_clmul.cpp); only called where it is available.
BitPolynomial CarrylessRemainder(const CarrylessTables& tables, const uint8_t* data);

}  // namespace zeecc

#endif
