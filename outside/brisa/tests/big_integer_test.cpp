#include "brisa/big_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace brisa {
namespace {

TEST(BigInteger, TextPlusNumberAtAFixedWidth) {
  struct Case {
    const char* text;
    int base;
    int64_t addend;
    uint32_t width;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The serial counter: base 0 reads decimal, a leading zero is no octal mark.
      {"0099", 0, 1, 4, "0100"},
      {"0123", 0, 1, 4, "0124"},
      {"0009", 0, 1, 6, "000010"},
      // A text longer than the width comes whole.
      {"9999", 0, 1, 4, "10000"},
      {"123456", 0, 0, 2, "123456"},
      // Past 64 bits.
      {"99999999999999999999999999999999", 0, 1, 32, "100000000000000000000000000000000"},
      {"18446744073709551615", 10, 1, 0, "18446744073709551616"},
      {"340282366920938463463374607431768211456", 10, -1, 0,
       "340282366920938463463374607431768211455"},
      // Other bases read and write in their own digits.
      {"ff", 16, 1, 4, "0100"},
      {"zz", 36, 1, 0, "100"},
      {"1011", 2, 1, 8, "00001100"},
      // Signs: the padding goes after the sign.
      {"-5", 0, 3, 4, "-002"},
      {"-5", 0, 5, 3, "000"},
      {"+7", 0, -10, 0, "-3"},
      {"-0", 0, 0, 1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " + " + std::to_string(c.addend));
    bigInteger n(c.text, c.base);
    EXPECT_TRUE(n.valid());
    const bigInteger sum = n + bigInteger(c.addend, c.base);
    EXPECT_EQ(std::string(sum.getBufferFL(c.width).getString()), c.expected);
  }
}

TEST(BigInteger, TextsThatAreNoNumberOfTheBase) {
  for (const auto& [text, base] : std::vector<std::pair<const char*, int>>{
           {"12a", 0}, {"", 0}, {"-", 10}, {"1 2", 10}, {"19", 8}, {"g", 16}, {nullptr, 0}}) {
    SCOPED_TRACE(text ? text : "(null)");
    bigInteger n(text, base);
    EXPECT_FALSE(n.valid());
    EXPECT_EQ(n.text(), "0");
    EXPECT_FALSE((n + bigInteger(1)).valid()) << "a sum with an invalid number is invalid";
  }
}

TEST(BigInteger, SixtyFourBitValuesAndAssignment) {
  bigInteger n;
  EXPECT_EQ(n.text(), "0");
  n.SetWobI64(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(n.text(), "-9223372036854775808");
  n = std::numeric_limits<int64_t>::max();
  n += bigInteger(1);
  EXPECT_EQ(n.text(), "9223372036854775808");
  n = "00042";
  EXPECT_EQ(n.text(), "42");
  n = 0;
  EXPECT_EQ(n.text(), "0");
  EXPECT_EQ(bigInteger(int64_t{255}, 16).text(), "FF");

  // Order and equality follow the values, not the texts.
  EXPECT_EQ(bigInteger("007"), bigInteger(7));
  EXPECT_LT(bigInteger("-10"), bigInteger("-9"));
  EXPECT_LT(bigInteger("-1"), bigInteger("0"));
  EXPECT_LT(bigInteger("99999999999999999999"), bigInteger("100000000000000000000"));
  EXPECT_FALSE(bigInteger("5") < bigInteger("5"));
}

}  // namespace
}  // namespace brisa
