/*
 * Checks a scrambler that XORs data with a key stream from a 15-bit shift register started by the
 * seed. The same call therefore scrambles and restores, and zeros as input expose the key stream
 * itself, which several tests use. DataRandomiser takes a mode that selects the bit order within
 * each key byte; ScrambleBuffer has to match its mode 0.
 */
#include "sorting/data_randomiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace sorting {
namespace {

using Bytes = std::vector<uint8_t>;

// A fixed seed gives the same bytes on every run, as the standard defines the output of mt19937.
Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

uint8_t Reversed(uint8_t byte) {
  uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if ((byte >> bit) & 1) out = static_cast<uint8_t>(out | (1 << (7 - bit)));
  }
  return out;
}

// Works on its own copy, so callers can compare the result with their input. EXPECT is used
// because ASSERT cannot return from a function that has a return value.
Bytes Scrambled(Bytes bytes, uint16_t seed, int mode) {
  EXPECT_TRUE(DataRandomiser(bytes.data(), seed, static_cast<uint32_t>(bytes.size()), mode));
  return bytes;
}

struct VectorCase {
  int mode;
  uint16_t seed;
  Bytes input;
  Bytes expected;
};

// Known key streams and texts, in both bit orders; mode 1 packs each key byte the other way round.
TEST(DataRandomiserTest, KnownVectors) {
  const Bytes zeros(8, 0);
  const Bytes abc = {0x61, 0x62, 0x63};
  // The first two cases differ only in bit 15 of the seed, which the register does not hold. For
  // the text, 0x61 ^ 0xFF = 0x9E and 0x62 ^ 0x7F = 0x1D; in mode 1 the second key byte is 0xFE, so
  // 0x62 becomes 0x9C.
  const VectorCase cases[] = {
      {0, 0xAAAA, zeros, {0xFF, 0x7F, 0x00, 0x20, 0x00, 0x18, 0x00, 0x0A}},
      {0, 0x2AAA, zeros, {0xFF, 0x7F, 0x00, 0x20, 0x00, 0x18, 0x00, 0x0A}},
      {0, 0xAAAA, abc, {0x9E, 0x1D, 0x63}},
      {1, 0xAAAA, zeros, {0xFF, 0xFE, 0x00, 0x04, 0x00, 0x18, 0x00, 0x50}},
      {1, 0xAAAA, abc, {0x9E, 0x9C, 0x63}},
  };
  for (const VectorCase& c : cases) {
    EXPECT_EQ(Scrambled(c.input, c.seed, c.mode), c.expected)
        << "mode " << c.mode << " seed " << c.seed;
    if (c.mode == 0) {
      Bytes bytes = c.input;
      EXPECT_TRUE(ScrambleBuffer(bytes.data(), c.seed, static_cast<uint16_t>(bytes.size())));
      EXPECT_EQ(bytes, c.expected) << "seed " << c.seed;
    }
  }
}

TEST(DataRandomiserTest, SeedsWithoutRegisterBitsLeaveDataUnchanged) {
  const Bytes data = RandomBytes(512, 1);
  for (int mode : {0, 1}) {
    // Both seeds leave the 15 register bits at zero; such a register yields only zeros, and XOR
    // with zero changes nothing.
    for (uint16_t seed : {uint16_t{0x0000}, uint16_t{0x8000}}) {
      EXPECT_EQ(Scrambled(data, seed, mode), data) << "mode " << mode << " seed " << seed;
    }
  }
}

TEST(DataRandomiserTest, ApplyingTwiceRestoresTheData) {
  const Bytes data = RandomBytes(4376, 2);
  for (int mode : {0, 1}) {
    for (uint16_t seed : {uint16_t{1}, uint16_t{0xAAAA}, uint16_t{0x1234}, uint16_t{0xFFFF}}) {
      const Bytes once = Scrambled(data, seed, mode);
      EXPECT_NE(once, data) << "mode " << mode << " seed " << seed;
      EXPECT_EQ(Scrambled(once, seed, mode), data) << "mode " << mode << " seed " << seed;
    }
  }
}

// Both orders run one key stream: mode 1's bytes are mode 0's with their bits reversed.
TEST(DataRandomiserTest, TheTwoBitOrdersShareOneKeyStream) {
  const Bytes zeros(1000, 0);
  const Bytes first = Scrambled(zeros, 0x4D2B, 0);
  const Bytes second = Scrambled(zeros, 0x4D2B, 1);
  for (size_t i = 0; i < zeros.size(); ++i) {
    ASSERT_EQ(second[i], Reversed(first[i])) << "byte " << i;
  }
}

// x^15 + x^14 + 1 is primitive: the key stream repeats after 32767 bits and not before, so the
// byte stream repeats after 32767 bytes.
TEST(DataRandomiserTest, KeyStreamRepeatsAfter32767Bits) {
  // 64 bytes past one period are enough to compare; the sum, 32831, still fits the 16-bit length.
  const uint16_t length = 32767 + 64;
  Bytes stream(length, 0);
  ASSERT_TRUE(ScrambleBuffer(stream.data(), 0x0001, length));
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(stream[32767 + i], stream[i]) << "byte " << i;
  // The register state after n bits is the seed again only at n = 32767: no shorter period.
  for (size_t period = 1; period < 32767; ++period) {
    // A shorter period would have to divide 32767 = 7 * 31 * 151, so only divisors are tried.
    // Eight bytes show 64 key bits, more than the register's 15, so equal windows would mean equal
    // states.
    if (32767 % period != 0) continue;
    EXPECT_NE(Bytes(stream.begin(), stream.begin() + 8),
              Bytes(stream.begin() + period, stream.begin() + period + 8))
        << "period " << period;
  }
}

TEST(DataRandomiserTest, EachCallStartsFromTheSeed) {
  const Bytes data = RandomBytes(1024, 3);
  Bytes halves = data;
  ASSERT_TRUE(ScrambleBuffer(halves.data(), 0xAAAA, 512));
  ASSERT_TRUE(ScrambleBuffer(halves.data() + 512, 0xAAAA, 512));
  Bytes whole = data;
  ASSERT_TRUE(ScrambleBuffer(whole.data(), 0xAAAA, 1024));
  EXPECT_TRUE(std::equal(halves.begin(), halves.begin() + 512, whole.begin()));
  // In one call the key stream runs on past byte 512, while the second half call began it again.
  // Data must be restored in the same pieces it was scrambled in.
  EXPECT_FALSE(std::equal(halves.begin() + 512, halves.end(), whole.begin() + 512));
}

TEST(DataRandomiserTest, EmptyCallsAndUnknownModes) {
  const Bytes data = RandomBytes(16, 4);
  Bytes bytes = data;
  EXPECT_TRUE(ScrambleBuffer(bytes.data(), 0xAAAA, 0));
  // A null buffer counts as nothing to do and succeeds, whereas an unknown mode below fails and
  // leaves the data as it was.
  EXPECT_TRUE(ScrambleBuffer(nullptr, 0xAAAA, 16));
  EXPECT_EQ(bytes, data);
  EXPECT_FALSE(DataRandomiser(bytes.data(), 0xAAAA, 16, 2));
  EXPECT_FALSE(DataRandomiser(bytes.data(), 0xAAAA, 16, -1));
  EXPECT_EQ(bytes, data);
}

}  // namespace
}  // namespace sorting
