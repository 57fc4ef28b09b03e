/*
 * Evaluates polynomials over GF(2) at the odd powers alpha^(2s+1). OfDegrees does it directly from
 * a list of degrees and the field's exponent table. The constructor calls it once for each k below
 * kParityBits and packs the results into rows, so that OfRemainder only has to XOR the rows of the
 * set bits. The field is held by reference and must outlive the table.
 */
#include "syndromes.h"

#include <bit>

namespace zeecc {

SyndromeTable::SyndromeTable(const GaloisField& field) : field_(field), rows_(kParityBits) {
  for (int k = 0; k < kParityBits; ++k) {
    const int degree = k;
    const OddSyndromes odd = OfDegrees(&degree, 1);
    Row& row = rows_[static_cast<std::size_t>(k)];
    for (int s = 0; s < kCorrectableBits; ++s) {
      row[static_cast<std::size_t>(s / 4)] |= uint64_t{odd[static_cast<std::size_t>(s)]}
                                              << (16 * (s % 4));
    }
  }
}

void SyndromeTable::OfRemainder(const BitPolynomial& remainder, OddSyndromes& odd,
                                int& weight_parity) const {
  Row sum{};
  weight_parity = 0;
  for (int word = 0; word < kPolynomialWords; ++word) {
    uint64_t bits = remainder[static_cast<std::size_t>(word)];
    weight_parity ^= std::popcount(bits) & 1;
    while (bits != 0) {
      // k indexes rows_, so the remainder must have no bit set at kParityBits or above.
      const int k = word * 64 + std::countr_zero(bits);
      bits &= bits - 1;
      const Row& row = rows_[static_cast<std::size_t>(k)];
      for (int w = 0; w < kRowWords; ++w) sum[w] ^= row[w];
    }
  }
  for (int s = 0; s < kCorrectableBits; ++s) {
    odd[static_cast<std::size_t>(s)] =
        static_cast<uint16_t>(sum[static_cast<std::size_t>(s / 4)] >> (16 * (s % 4)));
  }
}

OddSyndromes SyndromeTable::OfDegrees(const int* degrees, int count) const {
  OddSyndromes odd{};
  const uint16_t* exp = field_.ExpTable();
  for (int i = 0; i < count; ++i) {
    const int k = degrees[i];
    // alpha^((2s+1) k), stepping the exponent by 2k modulo the field order.
    const int step = (2 * k) % GaloisField::kOrder;
    // power runs through k, 3k, 5k ... modulo kOrder. It and step both stay below kOrder, so one
    // subtraction after each addition is enough.
    int power = k % GaloisField::kOrder;
    for (int s = 0; s < kCorrectableBits; ++s) {
      odd[s] ^= exp[power];
      power += step;
      if (power >= GaloisField::kOrder) power -= GaloisField::kOrder;
    }
  }
  return odd;
}

}  // namespace zeecc
