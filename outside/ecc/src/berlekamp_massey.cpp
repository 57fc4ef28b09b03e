#include "berlekamp_massey.h"

#include <cstddef>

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
  // Products through the logarithm tables, a zero factor allowed on one side only.
  const uint16_t* exp = field.ExpTable();
  std::array<int, 2 * kCorrectableBits + 1> syndrome_log;
  for (std::size_t j = 0; j < syndromes.size(); ++j)
    syndrome_log[j] = field.LogOrZero(syndromes[j]);
  for (int n = 0; n < 2 * kCorrectableBits; ++n) {
    // With binary errors S_2j = S_j^2, and the discrepancy of every second step is zero: those
    // steps only lengthen the shift.
    if (n % 2 == 1) {
      ++shift;
      continue;
    }
    uint16_t discrepancy = syndromes[n + 1];
    for (int i = 1; i <= length; ++i) {
      if (locator[i] != 0) discrepancy ^= exp[field.Log(locator[i]) + syndrome_log[n + 1 - i]];
    }
    if (discrepancy == 0) {
      ++shift;
      continue;
    }
    const int factor_log = field.Log(field.Divide(discrepancy, previous_discrepancy));
    const Locator before = locator;
    for (int i = 0; i <= previous_degree && i + shift < static_cast<int>(locator.size()); ++i) {
      locator[i + shift] ^= exp[factor_log + field.LogOrZero(previous[i])];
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
