// Arithmetic in GF(2^14), the field the BCH code's roots and error locations live in.
#ifndef ZEECC_GALOIS_FIELD_H
#define ZEECC_GALOIS_FIELD_H

#include <array>
#include <cstdint>

namespace zeecc {

// Elements are 14-bit polynomials over GF(2); alpha (= x) is primitive for the field polynomial
// x^14 + x^5 + x^3 + x + 1, so every non-zero element is a power of alpha and multiplication runs
// through exponent and logarithm tables.
class GaloisField {
 public:
  static constexpr int kBits = 14;
  // Number of non-zero elements: alpha^kOrder = 1.
  static constexpr int kOrder = (1 << kBits) - 1;
  static constexpr uint32_t kFieldPolynomial = 0x402B;

  GaloisField();

  // LogOrZero(0): a logarithm past the doubled table, where the table holds zeros.
  static constexpr int kLogOfZero = 2 * kOrder;

  // alpha^power for 0 <= power < 2 * kOrder (the table is doubled so that a sum of two logarithms
  // needs no reduction).
  uint16_t Exp(int power) const { return exp_[static_cast<unsigned>(power)]; }
  // The same table for hot loops: entries 0 .. 3 * kOrder - 1, zero from kLogOfZero on, so that
  // ExpTable()[Log(a) + LogOrZero(b)] is a * b for a != 0 without a branch.
  const uint16_t* ExpTable() const { return exp_.data(); }
  // Logarithm to base alpha of a non-zero element.
  int Log(uint16_t element) const { return log_[element]; }
  int LogOrZero(uint16_t element) const { return log_[element]; }

  uint16_t Multiply(uint16_t a, uint16_t b) const {
    if (a == 0 || b == 0) return 0;
    return Exp(Log(a) + Log(b));
  }
  // a / b for b != 0.
  uint16_t Divide(uint16_t a, uint16_t b) const {
    if (a == 0) return 0;
    return Exp(Log(a) + kOrder - Log(b));
  }

 private:
  std::array<uint16_t, 3 * kOrder> exp_{};
  std::array<uint16_t, kOrder + 1> log_{};
};

}  // namespace zeecc

#endif
