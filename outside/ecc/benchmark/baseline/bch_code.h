// The sector code as the library had it before the carry-less remainder and the factoring root
// finder (byte-table division, Chien search over every bit): the benchmark's baseline, run in the
// same program so that both sets of figures come from one machine and one run.
#ifndef ZEECC_BASELINE_BCH_CODE_H
#define ZEECC_BASELINE_BCH_CODE_H

#include <array>
#include <cstdint>

#include "galois_field.h"

namespace zeecc_baseline {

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

// The parity is computed by dividing by the generator shifted up to a whole number of bytes (568
// bits), so the bytewise division leaves the 561 parity bits at the top of the 71 parity bytes and
// the 7 padding bits at the bottom of the last one, always zero.
class BchSectorCode {
 public:
  // The tables are built once, on first use, and only read afterwards: safe from any thread.
  static const BchSectorCode& Instance();

  // Writes kSectorCodeBytes to code: the kSectorDataBytes of data, then the masked parity.
  void Encode(const uint8_t* data, uint8_t* code) const;
  // Corrects up to kCorrectableBits bit errors in the kSectorCodeBytes at code and writes the
  // kSectorDataBytes of data. False when no code word lies within kCorrectableBits bits of the
  // word; data then holds the data bytes as read, uncorrected.
  bool Decode(const uint8_t* code, uint8_t* data) const;

 private:
  // 568-bit division register in 9 words, most significant first: x^k of the remainder sits at
  // bit k + 8 of the 576-bit number, the lowest byte is always zero.
  static constexpr int kRegisterWords = 9;
  using Register = std::array<uint64_t, kRegisterWords>;
  using Syndromes = std::array<uint16_t, 2 * kCorrectableBits + 1>;
  using Locator = std::array<uint16_t, 2 * kCorrectableBits + 1>;

  BchSectorCode();
  void BuildGenerator();

  Register DataRemainder(const uint8_t* data) const;
  static Register StoredParity(const uint8_t* parity);
  void ComputeSyndromes(const Register& remainder, Syndromes& syndromes, int& weight_parity) const;
  int BerlekampMassey(const Syndromes& syndromes, Locator& locator) const;
  int FindErrorBits(const Locator& locator, int degree,
                    std::array<int, kCorrectableBits>& bits) const;

  GaloisField field_;
  // generator_low_: the shifted generator without its x^568 term, in register layout.
  Register generator_low_{};
  // byte_table_[v] = v(x) * x^568 mod shifted generator.
  std::array<Register, 256> byte_table_{};
};

}  // namespace zeecc_baseline

#endif
