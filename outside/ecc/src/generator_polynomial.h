// The generator of the code: (x + 1) times the minimal polynomials of alpha^1 .. alpha^2t.
#ifndef ZEECC_GENERATOR_POLYNOMIAL_H
#define ZEECC_GENERATOR_POLYNOMIAL_H

#include "code_parameters.h"
#include "galois_field.h"

namespace zeecc {

// All kParityBits + 1 coefficients, x^kParityBits included.
BitPolynomial BuildGenerator(const GaloisField& field);

}  // namespace zeecc

#endif
