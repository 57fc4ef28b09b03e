// The remainder of a sector's data, times x^kParityBits, modulo the generator: the parity before
// its mask, and what the decoder compares with the stored parity. Every path computes the same
// bits: carry-less multiplication as wide as the processor has it, a byte table everywhere else.
#ifndef ZEECC_PARITY_REMAINDER_H
#define ZEECC_PARITY_REMAINDER_H

#include <array>
#include <cstdint>

#include "code_parameters.h"

namespace zeecc {

enum class RemainderPath {
  // Division a byte at a time through a 256-entry table: any processor, one serial chain.
  kPortable,
  // Each 64-bit word of data times its own constant x^k mod g by carry-less multiplication, the
  // products summed and reduced once at the end: no serial chain. On x86, one 128-bit product per
  // instruction (PCLMULQDQ, SSSE3) ...
  kCarrylessMultiply128,
  // ... two per instruction (VPCLMULQDQ on 256-bit registers, AVX2) ...
  kCarrylessMultiply256,
  // ... or four (VPCLMULQDQ on 512-bit registers, AVX-512 F and BW).
  kCarrylessMultiply512,
};
inline constexpr RemainderPath kRemainderPaths[] = {
    RemainderPath::kPortable, RemainderPath::kCarrylessMultiply128,
    RemainderPath::kCarrylessMultiply256, RemainderPath::kCarrylessMultiply512};
const char* RemainderPathName(RemainderPath path);

// What the processor offers the carry-less paths.
struct CarrylessSupport {
  bool pclmul_ssse3 = false;
  bool vpclmul_avx2 = false;
  bool vpclmul_avx512 = false;
};
CarrylessSupport DetectCarrylessSupport();

// True when this processor can run the path.
bool RemainderPathAvailable(RemainderPath path);
// The path the library uses: the fastest one the processor can run.
// The widest carry-less path the support allows, else the portable one.
RemainderPath ChooseRemainderPath(const CarrylessSupport& support);
RemainderPath FastestRemainderPath();

// Carry-less multiplication constants. Word j of the data (bytes 8j .. 8j + 7, most significant
// first) stands at x^(64 (127 - j) + 561) in the dividend; its constant is that power mod g.
struct alignas(64) CarrylessTables {
  // Data words go in pairs (16 bytes), pairs in groups of four (64 bytes, one 512-bit lane each).
  static constexpr int kLanes = 4;
  static constexpr int kGroups = kSectorDataBytes / 16 / kLanes;
  // fold[g][i][lane]: word i of the constants of data words 2p + 1 (low half) and 2p (high half),
  // p = kLanes g + lane, in the order a byte-reversed 16-byte load of the pair puts those words.
  uint64_t fold[kGroups][kPolynomialWords][kLanes][2];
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

// The carry-less paths (parity_remainder_clmul.cpp); only called where they are available.
BitPolynomial CarrylessRemainder128(const CarrylessTables& tables, const uint8_t* data);
BitPolynomial CarrylessRemainder256(const CarrylessTables& tables, const uint8_t* data);
BitPolynomial CarrylessRemainder512(const CarrylessTables& tables, const uint8_t* data);

}  // namespace zeecc

#endif
