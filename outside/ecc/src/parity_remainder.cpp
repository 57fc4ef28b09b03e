/*
 * Computes the remainder of a sector's data times x^561 modulo the generator, either a byte at a
 * time from a table or through carry-less multiply routines. Processor detection feeds the choice
 * of path, which is fixed at construction. The constructor derives both the byte table and the
 * multiply constants from the generator; Compute then only reads them, dispatching on the stored
 * path.
 */
#include "parity_remainder.h"

#include <cassert>

namespace zeecc {
namespace {

// The portable register holds 9 * 64 = 576 bits and keeps the 561-bit remainder at the top: x^560
// sits in bit 575 and x^0 in bit 15.
constexpr int kRegisterLowBit = 15;

// p * x mod g, for p of degree below kParityBits.
BitPolynomial TimesXModG(BitPolynomial p, const BitPolynomial& generator) {
  for (int word = kPolynomialWords - 1; word > 0; --word) {
    p[word] = (p[word] << 1) | (p[word - 1] >> 63);
  }
  p[0] <<= 1;
  // The generator includes its x^561 term, so the XOR also clears the bit that just overflowed and
  // the degree is below 561 again.
  if (Coefficient(p, kParityBits)) {
    for (int word = 0; word < kPolynomialWords; ++word) p[word] ^= generator[word];
  }
  return p;
}

// floor(x^(kParityBits + 63) / g) by long division, a bit at a time.
uint64_t BarrettConstant(const BitPolynomial& generator) {
  // x^624 needs bit 48 of a tenth word, and the quotient's degrees 63 .. 0 exactly fill 64 bits.
  constexpr int kTop = kParityBits + 63;
  std::array<uint64_t, kPolynomialWords + 1> dividend{};
  dividend[kTop / 64] = uint64_t{1} << (kTop % 64);
  uint64_t quotient = 0;
  for (int k = kTop; k >= kParityBits; --k) {
    if (!((dividend[static_cast<std::size_t>(k / 64)] >> (k % 64)) & 1)) continue;
    const int shift = k - kParityBits;
    quotient |= uint64_t{1} << shift;
    for (int bit = 0; bit <= kParityBits; ++bit) {
      if (!Coefficient(generator, bit)) continue;
      const int at = bit + shift;
      dividend[static_cast<std::size_t>(at / 64)] ^= uint64_t{1} << (at % 64);
    }
  }
  return quotient;
}

}  // namespace

const char* RemainderPathName(RemainderPath path) {
  switch (path) {
    case RemainderPath::kPortable:
      return "portable";
    case RemainderPath::kCarrylessMultiply128:
      return "carryless128";
    case RemainderPath::kCarrylessMultiply256:
      return "carryless256";
    case RemainderPath::kCarrylessMultiply512:
      return "carryless512";
  }
  return "unknown";
}

CarrylessSupport DetectCarrylessSupport() {
  CarrylessSupport support;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  support.pclmul_ssse3 = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  const bool vpclmul = support.pclmul_ssse3 && __builtin_cpu_supports("vpclmulqdq");
  support.vpclmul_avx2 = vpclmul && __builtin_cpu_supports("avx2");
  support.vpclmul_avx512 =
      vpclmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
  return support;
}

bool RemainderPathAvailable(RemainderPath path) {
  const CarrylessSupport support = DetectCarrylessSupport();
  switch (path) {
    case RemainderPath::kPortable:
      return true;
    case RemainderPath::kCarrylessMultiply128:
      return support.pclmul_ssse3;
    case RemainderPath::kCarrylessMultiply256:
      return support.vpclmul_avx2;
    case RemainderPath::kCarrylessMultiply512:
      return support.vpclmul_avx512;
  }
  return false;
}

// Widest first, since a processor with the wide instructions may support the narrower paths too.
RemainderPath ChooseRemainderPath(const CarrylessSupport& support) {
  if (support.vpclmul_avx512) return RemainderPath::kCarrylessMultiply512;
  if (support.vpclmul_avx2) return RemainderPath::kCarrylessMultiply256;
  if (support.pclmul_ssse3) return RemainderPath::kCarrylessMultiply128;
  return RemainderPath::kPortable;
}

RemainderPath FastestRemainderPath() {
  return ChooseRemainderPath(DetectCarrylessSupport());
}

ParityRemainder::ParityRemainder(const BitPolynomial& generator, RemainderPath path) : path_(path) {
  assert(RemainderPathAvailable(path));
  // The byte table: each byte value divided a bit at a time, most significant bit first, by the
  // generator shifted up by 7 bits (its x^568 term implied by the bit shifted out).
  Register generator_low{};
  for (int k = 0; k < kParityBits; ++k) {
    if (!Coefficient(generator, k)) continue;
    const int bit = k + kRegisterLowBit;
    generator_low[kPolynomialWords - 1 - bit / 64] |= uint64_t{1} << (bit % 64);
  }
  for (int value = 0; value < 256; ++value) {
    Register reg{};
    for (int bit = 7; bit >= 0; --bit) {
      // Feeding a bit in at the top multiplies it by x^561 at once, so no zero bits need to follow
      // the data. The finished row is value * x^561 mod g, in register position.
      const bool top = ((reg[0] >> 63) ^ (static_cast<unsigned>(value) >> bit)) & 1;
      for (int word = 0; word + 1 < kPolynomialWords; ++word) {
        reg[word] = (reg[word] << 1) | (reg[word + 1] >> 63);
      }
      reg[kPolynomialWords - 1] <<= 1;
      if (top) {
        for (int word = 0; word < kPolynomialWords; ++word) reg[word] ^= generator_low[word];
      }
    }
    byte_table_[value] = reg;
  }

  // The carry-less constants: x^(561 + 64 m) mod g for m = 0 .. 127, data word 127 - m.
  constexpr int kWords = kSectorDataBytes / 8;
  // Modulo g, x^561 is congruent to the lower terms of g, so dropping the top term gives the first
  // power without a division.
  BitPolynomial power{};
  for (int word = 0; word < kPolynomialWords; ++word) power[word] = generator[word];
  FlipCoefficient(power, kParityBits);  // x^561 mod g
  for (int m = 0; m < kWords; ++m) {
    const int data_word = kWords - 1 - m;
    const int pair = data_word / 2;
    for (int i = 0; i < kPolynomialWords; ++i) {
      // The earlier word of a pair has the higher power and goes to index 1: m = 0 is data word
      // 127, pair 63, index 0; m = 1 is data word 126, pair 63, index 1.
      carryless_.fold[pair / CarrylessTables::kLanes][i][pair % CarrylessTables::kLanes]
                     [data_word % 2 == 0 ? 1 : 0] = power[i];
    }
    for (int step = 0; step < 64; ++step) power = TimesXModG(power, generator);
  }
  carryless_.generator = generator;
  carryless_.barrett = BarrettConstant(generator);
}

BitPolynomial ParityRemainder::Compute(const uint8_t* data) const {
  switch (path_) {
    case RemainderPath::kCarrylessMultiply128:
      return CarrylessRemainder128(carryless_, data);
    case RemainderPath::kCarrylessMultiply256:
      return CarrylessRemainder256(carryless_, data);
    case RemainderPath::kCarrylessMultiply512:
      return CarrylessRemainder512(carryless_, data);
    case RemainderPath::kPortable:
      break;
  }
  return PortableCompute(data);
}

BitPolynomial ParityRemainder::PortableCompute(const uint8_t* data) const {
  uint64_t reg[kPolynomialWords] = {};
  for (int i = 0; i < kSectorDataBytes; ++i) {
    // The byte leaving the register and the incoming byte both stand for multiples of x^561, so
    // their XOR selects one row that replaces eight single-bit steps.
    const uint64_t* row = byte_table_[static_cast<uint8_t>(reg[0] >> 56) ^ data[i]].data();
    for (int word = 0; word + 1 < kPolynomialWords; ++word) {
      reg[word] = ((reg[word] << 8) | (reg[word + 1] >> 56)) ^ row[word];
    }
    // Nothing lies below the last word, so zeros shift in; the rows have their low 15 bits clear
    // too, which keeps those register bits zero.
    reg[kPolynomialWords - 1] = (reg[kPolynomialWords - 1] << 8) ^ row[kPolynomialWords - 1];
  }
  // Register words run most significant first and carry the remainder 15 bits up.
  BitPolynomial result{};
  // Word 0 joins reg[8] >> 15 with the low 15 bits of reg[7] moved up by 49; the top word is
  // reg[0] >> 15 alone, which leaves 49 bits.
  for (int word = 0; word < kPolynomialWords; ++word) {
    const uint64_t here = reg[kPolynomialWords - 1 - word];
    const uint64_t above = word + 1 < kPolynomialWords ? reg[kPolynomialWords - 2 - word] : 0;
    result[word] = (here >> kRegisterLowBit) | (above << (64 - kRegisterLowBit));
  }
  return result;
}

}  // namespace zeecc
