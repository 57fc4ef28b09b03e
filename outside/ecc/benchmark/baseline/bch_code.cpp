#include "bch_code.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <iterator>

namespace zeecc_baseline {
namespace {

constexpr int kRegisterBits = 576;
// The generator shifted up by this many bits has a whole number of bytes of degree (568).
constexpr int kGeneratorShift = kParityBytes * 8 - kParityBits;
// Bit of the 576-bit register that holds x^0 of the unshifted remainder.
constexpr int kRemainderLowBit = 8 + kGeneratorShift;
// Parity bits in the last parity byte; the bits below them are padding.
constexpr int kLastByteBits = kParityBits - 8 * (kParityBytes - 1);
constexpr uint8_t kLastByteUsed = static_cast<uint8_t>(0xFF00 >> kLastByteBits);
static_assert(kGeneratorShift == 7 && kRemainderLowBit == 15 && kLastByteUsed == 0x80);
static_assert(kParityBytes * 8 + 8 == kRegisterBits);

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

template <typename Register>
void SetRegisterBit(Register& reg, int bit) {
  reg[reg.size() - 1 - bit / 64] |= uint64_t{1} << (bit % 64);
}

template <typename Register>
void ShiftLeft(Register& reg, int bits) {
  for (size_t word = 0; word + 1 < reg.size(); ++word) {
    reg[word] = (reg[word] << bits) | (reg[word + 1] >> (64 - bits));
  }
  reg[reg.size() - 1] <<= bits;
}

template <typename Register>
void XorInto(Register& reg, const Register& other) {
  for (size_t word = 0; word < reg.size(); ++word) reg[word] ^= other[word];
}

template <typename Register>
bool IsZero(const Register& reg) {
  uint64_t any = 0;
  for (uint64_t word : reg) any |= word;
  return any == 0;
}

template <typename Register>
uint8_t RegisterByte(const Register& reg, int index) {
  return static_cast<uint8_t>(reg[index / 8] >> (56 - 8 * (index % 8)));
}

}  // namespace

const BchSectorCode& BchSectorCode::Instance() {
  static const BchSectorCode code;
  return code;
}

BchSectorCode::BchSectorCode() {
  BuildGenerator();
  // Bit-serial division of each byte value, MSB first, gives the bytewise table.
  for (int value = 0; value < 256; ++value) {
    Register reg{};
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((reg[0] >> 63) ^ (static_cast<unsigned>(value) >> bit)) & 1;
      ShiftLeft(reg, 1);
      if (top) XorInto(reg, generator_low_);
    }
    byte_table_[value] = reg;
  }
}

void BchSectorCode::BuildGenerator() {
  // Roots: alpha^0 for the even-weight factor, and alpha^1 .. alpha^2t with all their conjugates
  // (alpha^j and alpha^2j share a minimal polynomial), so the product has binary coefficients.
  std::array<bool, GaloisField::kOrder> is_root{};
  is_root[0] = true;
  for (int j = 1; j <= 2 * kCorrectableBits; ++j) {
    int conjugate = j;
    do {
      is_root[conjugate] = true;
      conjugate = (2 * conjugate) % GaloisField::kOrder;
    } while (conjugate != j);
  }
  std::array<uint16_t, kParityBits + 1> generator{};
  generator[0] = 1;
  int degree = 0;
  for (int power = 0; power < GaloisField::kOrder; ++power) {
    if (!is_root[power]) continue;
    assert(degree < kParityBits);
    // generator *= (x + alpha^power)
    const uint16_t root = field_.Exp(power);
    for (int k = degree + 1; k > 0; --k) {
      generator[k] = generator[k - 1] ^ field_.Multiply(generator[k], root);
    }
    generator[0] = field_.Multiply(generator[0], root);
    ++degree;
  }
  assert(degree == kParityBits);
  for (int k = 0; k < kParityBits; ++k) {
    assert(generator[k] <= 1);
    if (generator[k]) SetRegisterBit(generator_low_, k + kRemainderLowBit);
  }
}

BchSectorCode::Register BchSectorCode::DataRemainder(const uint8_t* data) const {
  // Plain words rather than array calls: this loop runs for every byte encoded or decoded.
  uint64_t reg[kRegisterWords] = {};
  for (int i = 0; i < kSectorDataBytes; ++i) {
    const uint64_t* row = byte_table_[static_cast<uint8_t>(reg[0] >> 56) ^ data[i]].data();
    for (int word = 0; word + 1 < kRegisterWords; ++word) {
      reg[word] = ((reg[word] << 8) | (reg[word + 1] >> 56)) ^ row[word];
    }
    reg[kRegisterWords - 1] = (reg[kRegisterWords - 1] << 8) ^ row[kRegisterWords - 1];
  }
  Register result;
  std::copy(std::begin(reg), std::end(reg), result.begin());
  return result;
}

BchSectorCode::Register BchSectorCode::StoredParity(const uint8_t* parity) {
  Register reg{};
  for (int i = 0; i < kParityBytes; ++i) {
    uint8_t byte = parity[i] ^ kParityMask[i];
    if (i == kParityBytes - 1) byte &= kLastByteUsed;
    reg[i / 8] |= uint64_t{byte} << (56 - 8 * (i % 8));
  }
  return reg;
}

void BchSectorCode::Encode(const uint8_t* data, uint8_t* code) const {
  const Register remainder = DataRemainder(data);
  std::memcpy(code, data, kSectorDataBytes);
  for (int i = 0; i < kParityBytes; ++i) {
    code[kSectorDataBytes + i] = RegisterByte(remainder, i) ^ kParityMask[i];
  }
}

// The received word and its remainder modulo the generator agree at every root, and the remainder
// has at most 561 terms against 8,753 for the word.
void BchSectorCode::ComputeSyndromes(const Register& remainder, Syndromes& syndromes,
                                     int& weight_parity) const {
  syndromes.fill(0);
  weight_parity = 0;
  const uint16_t* exp = field_.ExpTable();
  for (int word = 0; word < kRegisterWords; ++word) {
    uint64_t bits = remainder[word];
    while (bits != 0) {
      const int bit = std::countr_zero(bits);
      bits &= bits - 1;
      const int k = (kRegisterWords - 1 - word) * 64 + bit - kRemainderLowBit;
      assert(k >= 0 && k < kParityBits);
      weight_parity ^= 1;
      // Odd syndromes S_j += alpha^(j k); the even ones are squares of these.
      const int step = 2 * k;
      int power = k;
      uint16_t* syndrome = syndromes.data();
      for (int j = 1; j < 2 * kCorrectableBits; j += 2) {
        syndrome[j] ^= exp[power];
        power += step;
        if (power >= GaloisField::kOrder) power -= GaloisField::kOrder;
      }
    }
  }
  for (int j = 2; j <= 2 * kCorrectableBits; j += 2) {
    syndromes[j] = field_.Multiply(syndromes[j / 2], syndromes[j / 2]);
  }
}

// Shortest linear feedback shift register that generates S_1 .. S_2t: the error locator
// Lambda(x) = prod (1 + X_i x), X_i = alpha^(error degree). Returns its length L.
int BchSectorCode::BerlekampMassey(const Syndromes& syndromes, Locator& locator) const {
  Locator previous{};
  locator.fill(0);
  locator[0] = 1;
  previous[0] = 1;
  int length = 0;
  int shift = 1;
  uint16_t previous_discrepancy = 1;
  for (int n = 0; n < 2 * kCorrectableBits; ++n) {
    uint16_t discrepancy = syndromes[n + 1];
    for (int i = 1; i <= length; ++i) {
      discrepancy ^= field_.Multiply(locator[i], syndromes[n + 1 - i]);
    }
    if (discrepancy == 0) {
      ++shift;
      continue;
    }
    const uint16_t factor = field_.Divide(discrepancy, previous_discrepancy);
    const Locator before = locator;
    for (size_t i = 0; i + shift < locator.size(); ++i) {
      locator[i + shift] ^= field_.Multiply(factor, previous[i]);
    }
    if (2 * length <= n) {
      length = n + 1 - length;
      previous = before;
      previous_discrepancy = discrepancy;
      shift = 1;
    } else {
      ++shift;
    }
  }
  return length;
}

// Chien search over the degrees the shortened code word really has: an error at degree e makes
// alpha^-e a root of the locator. Stops once degree roots are found (there can be no more); a
// root beyond the shortened length is no error position, and the count then falls short.
int BchSectorCode::FindErrorBits(const Locator& locator, int degree,
                                 std::array<int, kCorrectableBits>& bits) const {
  std::array<int, kCorrectableBits> term_log{};
  std::array<int, kCorrectableBits> term_step{};
  int terms = 0;
  for (int i = 1; i <= degree; ++i) {
    if (locator[i] == 0) continue;
    term_log[terms] = field_.Log(locator[i]);
    term_step[terms] = i;
    ++terms;
  }
  // The innermost loop of the decoder: plain pointers keep it fast in unoptimised builds too.
  const uint16_t* exp = field_.ExpTable();
  int* logs = term_log.data();
  const int* steps = term_step.data();
  int found = 0;
  for (int e = 0; e < kCodeBits && found < degree; ++e) {
    uint16_t sum = locator[0];
    for (int t = 0; t < terms; ++t) {
      sum ^= exp[logs[t]];
      logs[t] -= steps[t];
      if (logs[t] < 0) logs[t] += GaloisField::kOrder;
    }
    if (sum == 0) bits[found++] = kCodeBits - 1 - e;
  }
  return found;
}

bool BchSectorCode::Decode(const uint8_t* code, uint8_t* data) const {
  std::memcpy(data, code, kSectorDataBytes);
  Register remainder = DataRemainder(code);
  XorInto(remainder, StoredParity(code + kSectorDataBytes));
  if (IsZero(remainder)) return true;

  Syndromes syndromes{};
  int weight_parity = 0;
  ComputeSyndromes(remainder, syndromes, weight_parity);
  Locator locator{};
  const int errors = BerlekampMassey(syndromes, locator);
  // Every code word has even weight, so the number of flipped bits has the received word's
  // weight parity; a locator that disagrees points at no code word within t bits.
  if (errors > kCorrectableBits || (errors & 1) != weight_parity) return false;

  std::array<int, kCorrectableBits> bits{};
  if (FindErrorBits(locator, errors, bits) != errors) return false;

  std::array<uint8_t, kSectorCodeBytes> word{};
  std::memcpy(word.data(), code, kSectorCodeBytes);
  for (int i = 0; i < errors; ++i) {
    word[bits[i] / 8] ^= static_cast<uint8_t>(0x80u >> (bits[i] % 8));
  }
  // What comes out must be a code word; anything else is a pattern beyond t that the locator
  // happened to fit.
  Register check = DataRemainder(word.data());
  XorInto(check, StoredParity(word.data() + kSectorDataBytes));
  if (!IsZero(check)) return false;

  std::memcpy(data, word.data(), kSectorDataBytes);
  return true;
}

}  // namespace zeecc_baseline
