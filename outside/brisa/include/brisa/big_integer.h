#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brisa/fifobuffer.h"

namespace brisa {

// A signed whole number of any size. Its base (2 to 36; 0 means 10) is used to read the text it is
// built from and to write its text. A text that is not a number of the base (empty, a sign alone,
// a character that is no digit of it) gives the value 0 and valid() false.
class bigInteger {
 public:
  bigInteger() = default;
  explicit bigInteger(const char* text, int base = 0);
  explicit bigInteger(int64_t value, int base = 0);
  // Whole-number literals (0 among them) are values, not texts.
  explicit bigInteger(int value, int base = 0) : bigInteger(int64_t{value}, base) {}

  bigInteger& operator=(int64_t value);
  bigInteger& operator=(int value) { return *this = int64_t{value}; }
  bigInteger& operator=(const char* text);
  void SetWobI64(int64_t value);

  bigInteger operator+(const bigInteger& other) const;
  bigInteger& operator+=(const bigInteger& other);
  bigInteger operator+(int64_t value) const { return *this + bigInteger(value, base_); }

  bool operator==(const bigInteger& other) const;
  bool operator!=(const bigInteger& other) const { return !(*this == other); }
  bool operator<(const bigInteger& other) const;

  bool valid() const { return valid_; }
  bool negative() const { return negative_; }
  int base() const { return base_; }

  // The number's text in its base (upper-case digits, '-' before a negative one).
  std::string text() const;
  // The text at least width characters long, padded on the left with '0' (after the sign); a longer
  // text is given whole, never cut.
  fifobuffer getBufferFL(uint32_t width) const;

 private:
  void Normalise();

  // Magnitude in 32-bit limbs, lowest first, no high zero limbs; zero is no limbs.
  std::vector<uint32_t> limbs_;
  bool negative_ = false;
  bool valid_ = true;
  int base_ = 10;
};

}  // namespace brisa
