/*
 * Fills the exponent and logarithm tables by stepping through the powers of alpha, reducing by the
 * field polynomial whenever bit 14 appears.
 */
#include "galois_field.h"

namespace zeecc {

GaloisField::GaloisField() {
  uint32_t element = 1;
  for (int power = 0; power < kOrder; ++power) {
    exp_[power] = static_cast<uint16_t>(element);
    exp_[power + kOrder] = static_cast<uint16_t>(element);
    log_[element] = static_cast<uint16_t>(power);
    element <<= 1;
    if (element & (1u << kBits)) element ^= kFieldPolynomial;
  }
  log_[0] = kLogOfZero;
}

}  // namespace zeecc
