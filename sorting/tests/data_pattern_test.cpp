#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/data_pattern.h"
#include "sorting/crt_random.h"
#include "sorting/data_randomiser.h"

namespace sorting {
namespace {

constexpr uint8_t kFill = 0x3C;

std::vector<uint8_t> Filled(unsigned type, size_t length, const uint8_t* bytes = nullptr,
                            uint32_t seed = 0, size_t room = 0) {
  std::vector<uint8_t> buffer(std::max(length, room), kFill);
  CrtRandom random(seed);
  FillPattern(type, buffer.data(), static_cast<uint32_t>(length), bytes, random);
  return buffer;
}

TEST(DataPatternTest, FixedTypesByteForByte) {
  const struct {
    unsigned type;
    uint8_t even;
    uint8_t odd;
  } cases[] = {{3, 0x55, 0xAA}, {4, 0xAA, 0x55}, {5, 0x5A, 0xA5}, {6, 0x00, 0xFF}, {7, 0xFF, 0x00}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> buffer = Filled(c.type, 1027, nullptr, 0, 1028);
    for (size_t i = 0; i < 1027; ++i) {
      ASSERT_EQ(buffer[i], i % 2 == 0 ? c.even : c.odd) << "type " << c.type << " byte " << i;
    }
    EXPECT_EQ(buffer[1027], kFill) << "type " << c.type << " wrote past its length";
  }
  const std::vector<uint8_t> counting = Filled(0, 600);
  for (size_t i = 0; i < 600; ++i) ASSERT_EQ(counting[i], static_cast<uint8_t>(i)) << i;
}

TEST(DataPatternTest, PatternBytesTypes) {
  const uint8_t bytes[2] = {0x12, 0x34};
  EXPECT_EQ(Filled(8, 5, bytes), std::vector<uint8_t>(5, 0x12));
  // Seven bytes hold three pairs; the last byte is left.
  EXPECT_EQ(Filled(9, 7, bytes), (std::vector<uint8_t>{0x12, 0x34, 0x12, 0x34, 0x12, 0x34, kFill}));
  EXPECT_EQ(Filled(8, 5), std::vector<uint8_t>(5, kFill));
  EXPECT_EQ(Filled(9, 6), std::vector<uint8_t>(6, kFill));
}

TEST(DataPatternTest, LengthZeroAndUnknownTypesLeaveTheBuffer) {
  const uint8_t bytes[2] = {1, 2};
  for (unsigned type = 0; type <= 14; ++type) {
    EXPECT_EQ(Filled(type, 0, bytes, 0, 16), std::vector<uint8_t>(16, kFill)) << type;
  }
  for (unsigned type : {11u, 13u, 200u}) {
    EXPECT_EQ(Filled(type, 16, bytes), std::vector<uint8_t>(16, kFill)) << type;
  }
  CrtRandom random(0);
  FillPattern(0, nullptr, 16, bytes, random);  // no buffer: nothing to do, no crash
}

TEST(DataPatternTest, InvertingTwiceRestoresTheBuffer) {
  std::vector<uint8_t> buffer = Filled(0, 300);
  const std::vector<uint8_t> original = buffer;
  CrtRandom random(0);
  FillPattern(12, buffer.data(), 300, nullptr, random);
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(buffer[i], static_cast<uint8_t>(~original[i])) << i;
  FillPattern(12, buffer.data(), 300, nullptr, random);
  EXPECT_EQ(buffer, original);
}

// Seed 0 draws 38 and 7719 first: W = 0x76A7 with its low byte replaced by the 0xAA marker,
// then 21238 and 2437 give W = 0xF6CF for the second group.
TEST(DataPatternTest, RandomWordsByteForByteFromSeedZero) {
  EXPECT_EQ(Filled(2, 9),
            (std::vector<uint8_t>{0xAA, 0x55, 0xAA, 0xD5, 0x6A, 0xB5, 0xDA, 0xED, 0xCF}));
}

TEST(DataPatternTest, SectorsStartWithAlternatingMarkers) {
  const std::vector<uint8_t> word = Filled(2, 2048, nullptr, 7);
  const std::vector<uint8_t> inverse = Filled(1, 2048, nullptr, 7);
  const uint8_t word_markers[] = {0xAA, 0x55, 0xAA, 0x55};
  for (size_t sector = 0; sector < 4; ++sector) {
    EXPECT_EQ(word[sector * 512], word_markers[sector]) << sector;
    EXPECT_EQ(inverse[sector * 512], static_cast<uint8_t>(~word_markers[sector])) << sector;
  }
}

TEST(DataPatternTest, TypeOneIsTheInverseOfTypeTwoWithTheSameSeed) {
  const std::vector<uint8_t> word = Filled(2, 1500, nullptr, 1234);
  const std::vector<uint8_t> inverse = Filled(1, 1500, nullptr, 1234);
  for (size_t i = 0; i < word.size(); ++i) {
    ASSERT_EQ(inverse[i], static_cast<uint8_t>(~word[i])) << i;
  }
  EXPECT_NE(Filled(2, 64, nullptr, 1234), Filled(2, 64, nullptr, 99));
}

// Every byte of a word group is the group's word shifted right once more than the byte before.
TEST(DataPatternTest, RandomWordGroupsShiftTheirWord) {
  const std::vector<uint8_t> word = Filled(2, 4096, nullptr, 5);
  for (size_t group = 1; group < 512; ++group) {
    if (group % 64 == 0) continue;  // a sector marker replaces the low byte
    const uint8_t* g = &word[group * 8];
    for (int k = 1; k < 8; ++k) {
      // Bits 0-6 of byte k are bits 1-7 of byte k - 1.
      ASSERT_EQ(g[k] & 0x7F, g[k - 1] >> 1) << group << ":" << k;
    }
  }
}

TEST(DataPatternTest, MixedPatternScramblesEachSectorOfItsOwnType) {
  const std::vector<uint8_t> mixed = Filled(10, 1536, nullptr, 42);
  // Sector 0: the counting pattern under the seed-0xAAAA key stream FF 7F 00 20.
  EXPECT_EQ(std::vector<uint8_t>(mixed.begin(), mixed.begin() + 4),
            (std::vector<uint8_t>{0xFF, 0x7E, 0x02, 0x23}));
  std::vector<uint8_t> plain = mixed;
  for (size_t sector = 0; sector < 3; ++sector) {
    ASSERT_TRUE(ScrambleBuffer(plain.data() + sector * 512, 0xAAAA, 512));
  }
  // Sectors 1 and 2 are types 1 and 2 drawn in turn from the same generator.
  CrtRandom random(42);
  std::vector<uint8_t> expected(1536);
  FillPattern(0, expected.data(), 512, nullptr, random);
  FillPattern(1, expected.data() + 512, 512, nullptr, random);
  FillPattern(2, expected.data() + 1024, 512, nullptr, random);
  EXPECT_EQ(plain, expected);
}

TEST(DataPatternTest, MixedPatternLeavesTheTailAndShortBuffers) {
  const std::vector<uint8_t> partial = Filled(10, 1000, nullptr, 0);
  EXPECT_EQ(partial[0], 0xFF);
  EXPECT_TRUE(
      std::all_of(partial.begin() + 512, partial.end(), [](uint8_t b) { return b == kFill; }));
  EXPECT_EQ(Filled(10, 511), std::vector<uint8_t>(511, kFill));
}

}  // namespace
}  // namespace sorting
