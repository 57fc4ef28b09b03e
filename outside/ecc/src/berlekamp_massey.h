// The error locator of a binary BCH word from its syndromes.
#ifndef ZEECC_BERLEKAMP_MASSEY_H
#define ZEECC_BERLEKAMP_MASSEY_H

#include <array>
#include <cstdint>

#include "code_parameters.h"
#include "galois_field.h"

namespace zeecc {

// syndromes[j] = S_j for j = 1 .. 2t (index 0 unused).
using Syndromes = std::array<uint16_t, 2 * kCorrectableBits + 1>;
// locator[i]: coefficient of x^i.
using Locator = std::array<uint16_t, 2 * kCorrectableBits + 1>;

// Shortest linear feedback shift register that generates S_1 .. S_2t: the error locator
// Lambda(x) = prod (1 + X_i x), X_i = alpha^(error degree). Returns its length L.
int BerlekampMassey(const GaloisField& field, const Syndromes& syndromes, Locator& locator);

}  // namespace zeecc

#endif
