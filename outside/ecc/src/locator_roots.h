// Roots of an error locator by factoring it over GF(2^14), instead of trying every bit position.
#ifndef ZEECC_LOCATOR_ROOTS_H
#define ZEECC_LOCATOR_ROOTS_H

#include <cstdint>
#include <vector>

#include "code_parameters.h"
#include "galois_field.h"

namespace zeecc {

class LocatorRoots {
 public:
  explicit LocatorRoots(const GaloisField& field);

  // f: monic, degree 1 .. kCorrectableBits, coefficients f[0 .. degree] lowest first. When f is a
  // product of distinct factors x + r with r != 0, writes those degree roots to roots and returns
  // true; otherwise (repeated roots, roots outside the field, a root 0) returns false.
  //
  // The splitting test: f divides x^(2^14) - x exactly when it has distinct roots, all in the
  // field. Then Tr(beta x) is 0 or 1 at each root, so gcd(f, Tr(beta x) mod f) separates the
  // roots by that bit; beta = alpha^0 .. alpha^13 separate any two distinct roots. Factors of
  // degree 1 and 2 are solved directly.
  bool Find(const uint16_t* f, int degree, uint16_t* roots) const;

 private:
  const GaloisField& field_;
  // quadratic_[c]: the even one of the two y with y^2 + y = c, or kNoSolution.
  static constexpr uint16_t kNoSolution = 0xFFFF;
  std::vector<uint16_t> quadratic_;
};

}  // namespace zeecc

#endif
