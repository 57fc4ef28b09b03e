// A straightforward encoder to hold the library's against: the generator built from its definition
// with shift-and-add field arithmetic, and the parity divided out one bit at a time.
#ifndef ZEECC_TESTS_REFERENCE_ENCODER_H
#define ZEECC_TESTS_REFERENCE_ENCODER_H

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace zeecc_test {

class ReferenceEncoder {
 public:
  static constexpr int kParityBits = 561;
  static constexpr int kParityBytes = 71;
  static constexpr int kDataBytes = 1024;

  // The parity mask: the stored parity of all-zero data, fixed for good (code words written by
  // earlier builds must still read).
  static constexpr std::array<uint8_t, kParityBytes> kMask = {
      0x8C, 0xC9, 0x0B, 0xB8, 0x70, 0x3C, 0xC2, 0x2F, 0x55, 0x9F, 0x78, 0x19, 0x23, 0x89, 0x0F,
      0x2D, 0x5E, 0x59, 0x22, 0x8E, 0x1B, 0x0E, 0x99, 0xCE, 0xD1, 0x1C, 0x90, 0xC5, 0x38, 0xF7,
      0xBA, 0x73, 0x13, 0xCD, 0x8C, 0xEC, 0xB9, 0xB5, 0x8F, 0xCF, 0xD2, 0xAF, 0xA6, 0xC2, 0xBA,
      0xF8, 0xD8, 0xB8, 0xB3, 0x84, 0x48, 0x75, 0x94, 0xBF, 0x08, 0xB3, 0x6F, 0x00, 0xF2, 0x29,
      0xCA, 0xF3, 0x3C, 0xAA, 0xC1, 0xB1, 0x4E, 0xCA, 0xB1, 0x68, 0x80};

  ReferenceEncoder() {
    // GF(2^14) with x^14 + x^5 + x^3 + x + 1; generator = (x + 1) * product of (x + alpha^j)
    // over the conjugates of alpha^1 .. alpha^80.
    constexpr int kOrder = (1 << 14) - 1;
    std::vector<bool> root(kOrder, false);
    root[0] = true;
    for (int j = 1; j <= 80; ++j) {
      int c = j;
      do {
        root[static_cast<size_t>(c)] = true;
        c = 2 * c % kOrder;
      } while (c != j);
    }
    std::vector<uint16_t> generator{1};
    uint16_t alpha_power = 1;
    for (int power = 0; power < kOrder; ++power, alpha_power = Multiply(alpha_power, 2)) {
      if (!root[static_cast<size_t>(power)]) continue;
      std::vector<uint16_t> next(generator.size() + 1, 0);
      for (size_t k = 0; k < generator.size(); ++k) {
        next[k + 1] ^= generator[k];
        next[k] ^= Multiply(generator[k], alpha_power);
      }
      generator = next;
    }
    degree_ = static_cast<int>(generator.size()) - 1;
    for (int k = 0; k < kParityBits && k < degree_; ++k)
      low_[static_cast<size_t>(k)] = generator[k];
    binary_ = true;
    for (uint16_t c : generator) binary_ = binary_ && c <= 1;
  }

  int degree() const { return degree_; }
  bool binary() const { return binary_; }

  // The 71 stored parity bytes of one 1,024-byte sector.
  std::array<uint8_t, kParityBytes> Parity(const uint8_t* data) const {
    std::bitset<kParityBits> reg;
    for (int i = 0; i < kDataBytes * 8; ++i) {
      const bool bit = (data[i / 8] >> (7 - i % 8)) & 1;
      const bool feedback = reg[kParityBits - 1] ^ bit;
      reg <<= 1;
      if (feedback) reg ^= low_;
    }
    std::array<uint8_t, kParityBytes> parity{};
    for (int p = 0; p < kParityBits; ++p) {
      if (reg[static_cast<size_t>(kParityBits - 1 - p)]) {
        parity[static_cast<size_t>(p / 8)] |= static_cast<uint8_t>(0x80 >> (p % 8));
      }
    }
    for (int i = 0; i < kParityBytes; ++i)
      parity[static_cast<size_t>(i)] ^= kMask[static_cast<size_t>(i)];
    return parity;
  }

 private:
  static uint16_t Multiply(uint16_t a, uint16_t b) {
    uint32_t product = 0;
    for (int bit = 0; bit < 14; ++bit) {
      if ((b >> bit) & 1) product ^= uint32_t{a} << bit;
    }
    for (int bit = 26; bit >= 14; --bit) {
      if ((product >> bit) & 1) product ^= uint32_t{0x402B} << (bit - 14);
    }
    return static_cast<uint16_t>(product);
  }

  std::bitset<kParityBits> low_;
  int degree_ = 0;
  bool binary_ = false;
};

}  // namespace zeecc_test

#endif
