#include "berlekamp_massey.h"

namespace zeecc {

int BerlekampMassey(const GaloisField& field, const Syndromes& syndromes, Locator& locator) {
  Locator previous{};
  locator.fill(0);
  locator[0] = 1;
  previous[0] = 1;
  int length = 0;
  int previous_degree = 0;
  int shift = 1;
  uint16_t previous_discrepancy = 1;
  for (int n = 0; n < 2 * kCorrectableBits; ++n) {
    // With binary errors S_2j = S_j^2, and the discrepancy of every second step is zero: those
    // steps only lengthen the shift.
    if (n % 2 == 1) {
      ++shift;
      continue;
    }
    uint16_t discrepancy = syndromes[n + 1];
    for (int i = 1; i <= length; ++i) {
      discrepancy ^= field.Multiply(locator[i], syndromes[n + 1 - i]);
    }
    if (discrepancy == 0) {
      ++shift;
      continue;
    }
    const uint16_t factor = field.Divide(discrepancy, previous_discrepancy);
    const Locator before = locator;
    for (int i = 0; i <= previous_degree && i + shift < static_cast<int>(locator.size()); ++i) {
      locator[i + shift] ^= field.Multiply(factor, previous[i]);
    }
    if (2 * length <= n) {
      length = n + 1 - length;
      previous = before;
      previous_degree = static_cast<int>(locator.size()) - 1;
      while (previous_degree > 0 && previous[previous_degree] == 0) --previous_degree;
      previous_discrepancy = discrepancy;
      shift = 1;
    } else {
      ++shift;
    }
  }
  return length;
}

}  // namespace zeecc
