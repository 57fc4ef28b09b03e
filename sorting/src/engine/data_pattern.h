#pragma once

#include <cstdint>

#include "sorting/crt_random.h"

namespace sorting {

// Fills `length` bytes of `buffer` with the sorting data pattern `type`. Types 8 and 9 take their
// bytes from `pattern_bytes` (one or two) and do nothing without them; types 1 and 2 draw from
// `random`, which is not reseeded here. Types 11 and above 12 leave the buffer as it is; 12
// inverts it in place.
void FillPattern(unsigned type, uint8_t* buffer, uint32_t length, const uint8_t* pattern_bytes,
                 CrtRandom& random);

}  // namespace sorting
