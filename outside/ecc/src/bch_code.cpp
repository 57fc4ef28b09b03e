#include "bch_code.h"

#include <cstring>
#include <memory>

#include "berlekamp_massey.h"
#include "generator_polynomial.h"

namespace zeecc {
namespace {

// The stored parity is the remainder shifted up by this many bits into 72 bytes, most
// significant first, of which the first 71 are stored.
constexpr int kParityShift = kParityBytes * 8 + 8 - kParityBits;
// Parity bits in the last parity byte; the bits below them are padding.
constexpr int kLastByteBits = kParityBits - 8 * (kParityBytes - 1);
constexpr uint8_t kLastByteUsed = static_cast<uint8_t>(0xFF00 >> kLastByteBits);
static_assert(kParityShift == 15 && kLastByteUsed == 0x80);
static_assert((kParityBytes + 1) == 8 * kPolynomialWords);

// Fixed pattern XORed into the stored parity. Without it the all-zero word would be the code word
// of all-zero data, so a read that returns only zeros would pass as good data. The padding bits
// stay clear so that a fresh code word carries zeros there.
constexpr std::array<uint8_t, kParityBytes> MakeParityMask() {
  std::array<uint8_t, kParityBytes> mask{};
  uint32_t state = 0x2C9A5E17u;
  for (auto& byte : mask) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  mask[kParityBytes - 1] &= kLastByteUsed;
  return mask;
}
constexpr std::array<uint8_t, kParityBytes> kParityMask = MakeParityMask();

// Word w of the remainder shifted up by kParityShift bits.
uint64_t ShiftedWord(const BitPolynomial& remainder, int w) {
  const uint64_t below = w > 0 ? remainder[static_cast<std::size_t>(w - 1)] : 0;
  return (remainder[static_cast<std::size_t>(w)] << kParityShift) | (below >> (64 - kParityShift));
}

void WriteParity(const BitPolynomial& remainder, uint8_t* parity) {
  for (int i = 0; i < kParityBytes; ++i) {
    const int from_top = i / 8;  // 0 for the most significant word
    const uint64_t word = ShiftedWord(remainder, kPolynomialWords - 1 - from_top);
    parity[i] = static_cast<uint8_t>(word >> (56 - 8 * (i % 8))) ^ kParityMask[i];
  }
}

BitPolynomial StoredParity(const uint8_t* parity) {
  std::array<uint64_t, kPolynomialWords> shifted{};  // least significant word first
  for (int i = 0; i < kParityBytes; ++i) {
    uint8_t byte = parity[i] ^ kParityMask[i];
    if (i == kParityBytes - 1) byte &= kLastByteUsed;
    shifted[static_cast<std::size_t>(kPolynomialWords - 1 - i / 8)] |= uint64_t{byte}
                                                                       << (56 - 8 * (i % 8));
  }
  BitPolynomial remainder{};
  for (int w = 0; w < kPolynomialWords; ++w) {
    const uint64_t above = w + 1 < kPolynomialWords ? shifted[static_cast<std::size_t>(w + 1)] : 0;
    remainder[static_cast<std::size_t>(w)] =
        (shifted[static_cast<std::size_t>(w)] >> kParityShift) | (above << (64 - kParityShift));
  }
  return remainder;
}

}  // namespace

const BchSectorCode& BchSectorCode::Instance() {
  static const auto code = std::make_unique<const BchSectorCode>(FastestRemainderPath());
  return *code;
}

BchSectorCode::BchSectorCode(RemainderPath path)
    : remainder_(BuildGenerator(field_), path), syndromes_(field_), roots_(field_) {}

void BchSectorCode::Encode(const uint8_t* data, uint8_t* code) const {
  const BitPolynomial remainder = remainder_.Compute(data);
  std::memcpy(code, data, kSectorDataBytes);
  WriteParity(remainder, code + kSectorDataBytes);
}

int BchSectorCode::LocateErrors(const BitPolynomial& remainder, int* degrees) const {
  OddSyndromes odd{};
  int weight_parity = 0;
  syndromes_.OfRemainder(remainder, odd, weight_parity);
  Syndromes syndromes{};
  for (int s = 0; s < kCorrectableBits; ++s) syndromes[2 * s + 1] = odd[s];
  for (int j = 2; j <= 2 * kCorrectableBits; j += 2) {
    syndromes[j] = field_.Multiply(syndromes[j / 2], syndromes[j / 2]);
  }
  Locator locator{};
  const int errors = BerlekampMassey(field_, syndromes, locator);
  // Every code word has even weight, so the number of flipped bits has the received word's
  // weight parity; a locator that disagrees points at no code word within t bits.
  if (errors == 0 || errors > kCorrectableBits || (errors & 1) != weight_parity) return -1;
  if (locator[errors] == 0) return -1;  // fewer roots than its length: no such error pattern

  // Lambda(x) = prod (1 + X_i x); its reverse x^L Lambda(1/x) = prod (x + X_i), monic.
  std::array<uint16_t, kCorrectableBits + 1> reversed{};
  for (int i = 0; i <= errors; ++i) reversed[i] = locator[errors - i];
  std::array<uint16_t, kCorrectableBits> roots{};
  if (!roots_.Find(reversed.data(), errors, roots.data())) return -1;
  for (int i = 0; i < errors; ++i) {
    degrees[i] = field_.Log(roots[i]);
    if (degrees[i] >= kCodeBits) return -1;  // beyond the shortened word
  }
  // The corrected word must be a code word: zero at every root of the generator. Its odd
  // syndromes are the received ones plus those of the flipped bits, and its weight parity was
  // checked above; anything else is a pattern beyond t that the locator happened to fit.
  if (syndromes_.OfDegrees(degrees, errors) != odd) return -1;
  return errors;
}

bool BchSectorCode::Decode(const uint8_t* code, uint8_t* data) const {
  std::memcpy(data, code, kSectorDataBytes);
  BitPolynomial remainder = remainder_.Compute(code);
  const BitPolynomial stored = StoredParity(code + kSectorDataBytes);
  uint64_t any = 0;
  for (int w = 0; w < kPolynomialWords; ++w) {
    remainder[static_cast<std::size_t>(w)] ^= stored[static_cast<std::size_t>(w)];
    any |= remainder[static_cast<std::size_t>(w)];
  }
  if (any == 0) return true;

  std::array<int, kCorrectableBits> degrees{};
  const int errors = LocateErrors(remainder, degrees.data());
  if (errors < 0) return false;
  for (int i = 0; i < errors; ++i) {
    if (degrees[i] < kParityBits) continue;  // a parity bit: nothing to mend in the data
    const int bit = kCodeBits - 1 - degrees[i];
    data[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
  }
  return true;
}

}  // namespace zeecc
