// Syndromes of a received sector, taken from its remainder modulo the generator.
#ifndef ZEECC_SYNDROMES_H
#define ZEECC_SYNDROMES_H

#include <array>
#include <cstdint>
#include <vector>

#include "code_parameters.h"
#include "galois_field.h"

namespace zeecc {

// odd[s] = S_(2s+1) = r(alpha^(2s+1)); the even syndromes are squares of these (binary code).
using OddSyndromes = std::array<uint16_t, kCorrectableBits>;

class SyndromeTable {
 public:
  explicit SyndromeTable(const GaloisField& field);

  // The word and its remainder agree at every root of the generator, and the remainder has 561
  // terms against 8,753: its odd syndromes come from one table row per set bit. weight_parity is
  // the parity of the remainder's weight, which is the received word's (every code word is even).
  void OfRemainder(const BitPolynomial& remainder, OddSyndromes& odd, int& weight_parity) const;
  // Odd syndromes of a pattern with ones at the given degrees (0 .. kCodeBits - 1).
  OddSyndromes OfDegrees(const int* degrees, int count) const;

 private:
  // Four 16-bit syndromes to a word, so that a row is added in a few word operations.
  static constexpr int kRowWords = kCorrectableBits / 4;
  static_assert(kCorrectableBits % 4 == 0);
  using Row = std::array<uint64_t, kRowWords>;

  const GaloisField& field_;
  // rows_[k] = odd syndromes of x^k, k < kParityBits, packed: S_(2s+1) in bits 16 (s % 4) of
  // word s / 4.
  std::vector<Row> rows_;
};

}  // namespace zeecc

#endif
