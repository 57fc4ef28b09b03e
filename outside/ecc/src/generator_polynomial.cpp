#include "generator_polynomial.h"

#include <cassert>

namespace zeecc {

BitPolynomial BuildGenerator(const GaloisField& field) {
  // Roots: alpha^0 for the even-weight factor, and alpha^1 .. alpha^2t with all their conjugates
  // (alpha^j and alpha^2j share a minimal polynomial), so the product has binary coefficients.
  std::array<bool, GaloisField::kOrder> is_root{};
  is_root[0] = true;
  for (int j = 1; j <= 2 * kCorrectableBits; ++j) {
    int conjugate = j;
    do {
      is_root[conjugate] = true;
      conjugate = (2 * conjugate) % GaloisField::kOrder;
    } while (conjugate != j);
  }
  std::array<uint16_t, kParityBits + 1> generator{};
  generator[0] = 1;
  int degree = 0;
  for (int power = 0; power < GaloisField::kOrder; ++power) {
    if (!is_root[power]) continue;
    assert(degree < kParityBits);
    // generator *= (x + alpha^power)
    const uint16_t root = field.Exp(power);
    for (int k = degree + 1; k > 0; --k) {
      generator[k] = generator[k - 1] ^ field.Multiply(generator[k], root);
    }
    generator[0] = field.Multiply(generator[0], root);
    ++degree;
  }
  assert(degree == kParityBits);
  BitPolynomial result{};
  for (int k = 0; k <= kParityBits; ++k) {
    assert(generator[k] <= 1);
    if (generator[k]) FlipCoefficient(result, k);
  }
  return result;
}

}  // namespace zeecc
