// The carry-less paths, compiled for their instructions by function attributes only, so that the
// library still runs on processors without them (the caller checks before it calls).
#include <cassert>

#include "parity_remainder.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace zeecc {
namespace {

constexpr int kHighShift = kParityBits % 64;
constexpr int kHighWord = kParityBits / 64;
constexpr int kSumWords = kPolynomialWords + 1;

__attribute__((target("pclmul"))) __m128i Multiply(uint64_t a, uint64_t b) {
  return _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(a)),
                              _mm_set_epi64x(0, static_cast<long long>(b)), 0x00);
}

// Adds the 128-bit product of constant word i into words i and i + 1 of the sum.
__attribute__((target("pclmul"))) void AddAt(uint64_t* sum, int i, __m128i product) {
  alignas(16) uint64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(halves), product);
  sum[i] ^= halves[0];
  sum[i + 1] ^= halves[1];
}

// Barrett reduction of the sum (degree below 561 + 63): quotient = floor(high * mu / x^63),
// remainder = sum - quotient * g.
__attribute__((target("pclmul"))) BitPolynomial Reduce(const CarrylessTables& tables,
                                                       uint64_t* sum) {
  const uint64_t high = (sum[kHighWord] >> kHighShift) | (sum[kHighWord + 1] << (64 - kHighShift));
  alignas(16) uint64_t product[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(product), Multiply(high, tables.barrett));
  const uint64_t quotient = (product[0] >> 63) | (product[1] << 1);
  for (int i = 0; i < kPolynomialWords; ++i) {
    AddAt(sum, i, Multiply(quotient, tables.generator[static_cast<std::size_t>(i)]));
  }
  assert(sum[kHighWord + 1] == 0 && (sum[kHighWord] >> kHighShift) == 0);
  BitPolynomial result;
  for (int i = 0; i < kPolynomialWords; ++i) result[static_cast<std::size_t>(i)] = sum[i];
  return result;
}

}  // namespace

__attribute__((target("pclmul,ssse3"))) BitPolynomial CarrylessRemainder128(
    const CarrylessTables& tables, const uint8_t* data) {
  // Byte-reversed, a 16-byte load holds data word 2p in its high half and 2p + 1 in its low half,
  // each with its first byte most significant: the polynomial order.
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // sum[i] collects the products with constant word i: words i and i + 1 of the 624-bit sum.
  __m128i sum[kPolynomialWords];
  for (auto& s : sum) s = _mm_setzero_si128();
  for (int group = 0; group < CarrylessTables::kGroups; ++group) {
    for (int lane = 0; lane < CarrylessTables::kLanes; ++lane) {
      const int pair = group * CarrylessTables::kLanes + lane;
      const __m128i words = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * pair)), reverse);
#pragma GCC unroll 9
      for (int i = 0; i < kPolynomialWords; ++i) {
        const __m128i constant =
            _mm_load_si128(reinterpret_cast<const __m128i*>(tables.fold[group][i][lane]));
        sum[i] = _mm_xor_si128(sum[i], _mm_xor_si128(_mm_clmulepi64_si128(words, constant, 0x00),
                                                     _mm_clmulepi64_si128(words, constant, 0x11)));
      }
    }
  }
  uint64_t total[kSumWords] = {};
  for (int i = 0; i < kPolynomialWords; ++i) AddAt(total, i, sum[i]);
  return Reduce(tables, total);
}

// Each 128-bit lane of a wide register: one pair of data words, byte-reversed within the lane.
alignas(64) constexpr uint8_t kReverseLanes[64] = {
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

__attribute__((target("pclmul,avx2,vpclmulqdq"))) BitPolynomial CarrylessRemainder256(
    const CarrylessTables& tables, const uint8_t* data) {
  const __m256i reverse = _mm256_load_si256(reinterpret_cast<const __m256i*>(kReverseLanes));
  __m256i sum[kPolynomialWords];
  for (auto& s : sum) s = _mm256_setzero_si256();
  for (int group = 0; group < CarrylessTables::kGroups; ++group) {
    for (int half = 0; half < 2; ++half) {
      const __m256i words = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 64 * group + 32 * half)),
          reverse);
#pragma GCC unroll 9
      for (int i = 0; i < kPolynomialWords; ++i) {
        const __m256i constant =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(tables.fold[group][i][2 * half]));
        sum[i] = _mm256_xor_si256(
            sum[i], _mm256_xor_si256(_mm256_clmulepi64_epi128(words, constant, 0x00),
                                     _mm256_clmulepi64_epi128(words, constant, 0x11)));
      }
    }
  }
  uint64_t total[kSumWords] = {};
  for (int i = 0; i < kPolynomialWords; ++i) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum[i]);
    total[i] ^= lanes[0] ^ lanes[2];
    total[i + 1] ^= lanes[1] ^ lanes[3];
  }
  return Reduce(tables, total);
}

__attribute__((target("pclmul,avx512f,avx512bw,vpclmulqdq"))) BitPolynomial CarrylessRemainder512(
    const CarrylessTables& tables, const uint8_t* data) {
  const __m512i reverse = _mm512_load_si512(kReverseLanes);
  __m512i sum[kPolynomialWords];
  for (auto& s : sum) s = _mm512_setzero_si512();
  for (int group = 0; group < CarrylessTables::kGroups; ++group) {
    const __m512i words = _mm512_shuffle_epi8(_mm512_loadu_si512(data + 64 * group), reverse);
#pragma GCC unroll 9
    for (int i = 0; i < kPolynomialWords; ++i) {
      const __m512i constant = _mm512_load_si512(tables.fold[group][i]);
      // 0x96: the three-way XOR.
      sum[i] = _mm512_ternarylogic_epi64(sum[i], _mm512_clmulepi64_epi128(words, constant, 0x00),
                                         _mm512_clmulepi64_epi128(words, constant, 0x11), 0x96);
    }
  }
  uint64_t total[kSumWords] = {};
  for (int i = 0; i < kPolynomialWords; ++i) {
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, sum[i]);
    total[i] ^= lanes[0] ^ lanes[2] ^ lanes[4] ^ lanes[6];
    total[i + 1] ^= lanes[1] ^ lanes[3] ^ lanes[5] ^ lanes[7];
  }
  return Reduce(tables, total);
}

}  // namespace zeecc

#else

namespace zeecc {

BitPolynomial CarrylessRemainder128(const CarrylessTables&, const uint8_t*) {
  assert(!"no carry-less multiplication on this processor");
  return {};
}
BitPolynomial CarrylessRemainder256(const CarrylessTables&, const uint8_t*) {
  assert(!"no carry-less multiplication on this processor");
  return {};
}
BitPolynomial CarrylessRemainder512(const CarrylessTables&, const uint8_t*) {
  assert(!"no carry-less multiplication on this processor");
  return {};
}

}  // namespace zeecc

#endif
