// The carry-less path, compiled for PCLMULQDQ and SSSE3 by function attributes only, so that the
// library still runs on processors without them (the caller checks before it calls).
#include <cassert>

#include "parity_remainder.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace zeecc {

__attribute__((target("pclmul,ssse3"))) BitPolynomial CarrylessRemainder(
    const CarrylessTables& tables, const uint8_t* data) {
  // Byte-reversed, a 16-byte load holds data word 2p in its high half and 2p + 1 in its low half,
  // each with its first byte most significant: the polynomial order.
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // sum[i] collects the products with constant word i: words i and i + 1 of the 624-bit sum.
  __m128i sum[kPolynomialWords];
  for (auto& s : sum) s = _mm_setzero_si128();
  for (int pair = 0; pair < CarrylessTables::kPairs; ++pair) {
    const __m128i words = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * pair)), reverse);
    const __m128i* constants = reinterpret_cast<const __m128i*>(tables.fold[pair]);
#pragma GCC unroll 9
    for (int i = 0; i < kPolynomialWords; ++i) {
      const __m128i constant = _mm_load_si128(constants + i);
      sum[i] = _mm_xor_si128(sum[i], _mm_xor_si128(_mm_clmulepi64_si128(words, constant, 0x00),
                                                   _mm_clmulepi64_si128(words, constant, 0x11)));
    }
  }
  uint64_t total[kPolynomialWords + 1] = {};
  for (int i = 0; i < kPolynomialWords; ++i) {
    alignas(16) uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), sum[i]);
    total[i] ^= halves[0];
    total[i + 1] ^= halves[1];
  }
  // Barrett reduction of the sum (degree below 561 + 63): quotient = floor(high * mu / x^63),
  // remainder = sum - quotient * g.
  constexpr int kHighShift = kParityBits % 64;
  constexpr int kHighWord = kParityBits / 64;
  const uint64_t high =
      (total[kHighWord] >> kHighShift) | (total[kHighWord + 1] << (64 - kHighShift));
  const __m128i product =
      _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(high)),
                           _mm_set_epi64x(0, static_cast<long long>(tables.barrett)), 0x00);
  alignas(16) uint64_t product_words[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(product_words), product);
  const uint64_t quotient = (product_words[0] >> 63) | (product_words[1] << 1);
  const __m128i q = _mm_set_epi64x(0, static_cast<long long>(quotient));
  for (int i = 0; i < kPolynomialWords; ++i) {
    alignas(16) uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves),
                    _mm_clmulepi64_si128(
                        q, _mm_set_epi64x(0, static_cast<long long>(tables.generator[i])), 0x00));
    total[i] ^= halves[0];
    total[i + 1] ^= halves[1];
  }
  assert(total[kHighWord + 1] == 0 && (total[kHighWord] >> kHighShift) == 0);
  BitPolynomial result;
  for (int i = 0; i < kPolynomialWords; ++i) result[i] = total[i];
  return result;
}

}  // namespace zeecc

#else

namespace zeecc {

BitPolynomial CarrylessRemainder(const CarrylessTables&, const uint8_t*) {
  assert(!"no carry-less multiplication on this processor");
  return {};
}

}  // namespace zeecc

#endif
