/*
 * Checks the number helpers against tables of inputs and expected results, and checks that the
 * shared CUtility object is a single one that swaps bytes as expected. Division and rounding are
 * tested together, since the rounded value is the quotient times the divisor.
 */
#include "station/device/number_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "station/device/static_instance.h"

namespace station {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(CeilDiv64, RoundsUpAndIsSafeOnZero) {
  struct Case {
    uint64_t value, divisor, quotient, rounded;
  };
  // 10 / 4 rounds up to 3, and 3 * 4 gives 12. A zero divisor gives 0 for both. kMax is odd, so
  // its half rounds up to 2^63.
  const std::vector<Case> cases = {
      {10, 4, 3, 12},
      {8, 4, 2, 8},
      {0, 4, 0, 0},
      {1, 1, 1, 1},
      {10, 0, 0, 0},
      {kMax, 1, kMax, kMax},
      {kMax, 2, kMax / 2 + 1, 0},  // the rounded value would need 65 bits
      {kMax - 1, 2, kMax / 2, kMax - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " / " << c.divisor);
    EXPECT_EQ(CeilDiv64(c.value, c.divisor), c.quotient);
    EXPECT_EQ(RoundUp64(c.value, c.divisor), c.rounded);
  }
}

TEST(HexTextToInt, ReadsHexAndGivesZeroForBadText) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  // Parsing stops at the first character that is not a digit, so "12zz" keeps 0x12. A value over
  // 32 bits gives 0, not its low bits.
  const std::vector<Case> cases = {
      {"0951", 0x0951}, {"1a2B", 0x1A2B}, {"0x1F", 0x1F},
      {"  ff", 0xFF},   {"12zz", 0x12},   {"FFFFFFFF", 0xFFFFFFFFu},
      {"100000000", 0}, {"", 0},          {"zz", 0},
      {"0x", 0},        {"-1", 0},        {nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(HexTextToInt(c.text), c.value);
  }
}

TEST(SwapEndian, ReversesTheBytes) {
  EXPECT_EQ(SwapEndian16(0x0951), 0x5109);
  EXPECT_EQ(SwapEndian32(0x12345678u), 0x78563412u);
}

TEST(GetStaticInstance, IsOneObjectThatSwapsBytes) {
  CUtility& first = GetStaticInstance();
  // Comparing addresses proves identity; an equal copy would fail.
  EXPECT_EQ(&first, &GetStaticInstance());
  // READ CAPACITY data 00 3B FF FF taken as a little-endian word and swapped gives 0x003BFFFF.
  EXPECT_EQ(first.ByteSwap32(0xFFFF3B00u), 0x003BFFFFu);
  EXPECT_EQ(first.ByteSwap16(0x3B00), 0x003B);
}

}  // namespace
}  // namespace station
