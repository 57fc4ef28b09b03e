/*
 * Signed whole numbers of unbounded size, held as a sign and a magnitude of 32-bit limbs with the
 * lowest first. Text and 64-bit values are turned into limbs, addition works on the magnitudes and
 * picks the sign, and text comes back out by repeated division by the base. The magnitude helpers
 * may leave zero limbs on top, so the members that store a new value finish with Normalise, on
 * which comparison and output depend.
 */
#include "brisa/big_integer.h"

#include <algorithm>
#include <cstring>

#include "digit_value.h"

namespace brisa {

namespace {

int NormalBase(int base) {
  return (base >= 2 && base <= 36) ? base : 10;
}

// magnitude = magnitude * factor + addend.
void MultiplyAdd(std::vector<uint32_t>& limbs, uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (uint32_t& limb : limbs) {
    // Cannot overflow: the largest limb times the largest factor plus a 32-bit carry still fits 64
    // bits.
    uint64_t v = uint64_t{limb} * factor + carry;
    limb = static_cast<uint32_t>(v);
    carry = v >> 32;
  }
  // A zero carry adds no limb, so leading zeros in a text leave the magnitude empty.
  if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
}

// magnitude /= divisor; the remainder.
uint32_t DivideSmall(std::vector<uint32_t>& limbs, uint32_t divisor) {
  uint64_t remainder = 0;
  for (size_t i = limbs.size(); i-- > 0;) {
    uint64_t v = remainder << 32 | limbs[i];
    // The remainder is below the divisor, so each quotient fits one limb.
    limbs[i] = static_cast<uint32_t>(v / divisor);
    remainder = v % divisor;
  }
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  return static_cast<uint32_t>(remainder);
}

int CompareMagnitude(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // More limbs means larger only because neither side has zero limbs on top.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

std::vector<uint32_t> AddMagnitude(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // One spare limb takes the last carry; it stays zero when there is none.
  std::vector<uint32_t> out(std::max(a.size(), b.size()) + 1, 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    uint64_t v = carry;
    if (i < a.size()) v += a[i];
    if (i < b.size()) v += b[i];
    out[i] = static_cast<uint32_t>(v);
    carry = v >> 32;
  }
  return out;
}

// a - b with |a| >= |b|.
std::vector<uint32_t> SubtractMagnitude(const std::vector<uint32_t>& a,
                                        const std::vector<uint32_t>& b) {
  std::vector<uint32_t> out(a.size(), 0);
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int64_t v = int64_t{a[i]} - borrow - (i < b.size() ? int64_t{b[i]} : 0);
    borrow = v < 0 ? 1 : 0;
    // A negative difference borrows 2^32 from the next limb: {0, 1} minus {1} gives {0xFFFFFFFF,
    // 0}.
    out[i] = static_cast<uint32_t>(v + (borrow << 32));
  }
  return out;
}

}  // namespace

bigInteger::bigInteger(const char* text, int base) : base_(NormalBase(base)) {
  *this = text;
}

bigInteger::bigInteger(int64_t value, int base) : base_(NormalBase(base)) {
  SetWobI64(value);
}

bigInteger& bigInteger::operator=(int64_t value) {
  SetWobI64(value);
  return *this;
}

bigInteger& bigInteger::operator=(const char* text) {
  limbs_.clear();
  negative_ = false;
  valid_ = false;
  if (text == nullptr) return *this;
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p == '\0') return *this;
  std::vector<uint32_t> limbs;
  for (; *p != '\0'; ++p) {
    int digit = DigitValue(*p);
    // One bad digit rejects the whole text: the number stays zero and not valid, since the digits
    // so far are only in the local vector.
    if (digit < 0 || digit >= base_) return *this;
    MultiplyAdd(limbs, static_cast<uint32_t>(base_), static_cast<uint32_t>(digit));
  }
  limbs_ = std::move(limbs);
  negative_ = negative;
  valid_ = true;
  Normalise();
  return *this;
}

void bigInteger::SetWobI64(int64_t value) {
  negative_ = value < 0;
  // The magnitude of the most negative value does not fit a signed 64-bit number.
  uint64_t magnitude = negative_ ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  limbs_ = {static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32)};
  valid_ = true;
  Normalise();
}

void bigInteger::Normalise() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  // Zero has no sign, so "-0" equals "0".
  if (limbs_.empty()) negative_ = false;
}

bigInteger bigInteger::operator+(const bigInteger& other) const {
  bigInteger sum(*this);
  sum += other;
  return sum;
}

bigInteger& bigInteger::operator+=(const bigInteger& other) {
  if (negative_ == other.negative_) {
    limbs_ = AddMagnitude(limbs_, other.limbs_);
  } else if (CompareMagnitude(limbs_, other.limbs_) >= 0) {
    limbs_ = SubtractMagnitude(limbs_, other.limbs_);
  } else {
    // The larger magnitude gives the sign: 5 + (-7) computes 7 - 5 and takes the minus, giving -2.
    limbs_ = SubtractMagnitude(other.limbs_, limbs_);
    negative_ = other.negative_;
  }
  valid_ = valid_ && other.valid_;
  Normalise();
  return *this;
}

bool bigInteger::operator==(const bigInteger& other) const {
  // Base and validity do not count, so a rejected text compares equal to zero.
  return negative_ == other.negative_ && limbs_ == other.limbs_;
}

bool bigInteger::operator<(const bigInteger& other) const {
  if (negative_ != other.negative_) return negative_;
  int c = CompareMagnitude(limbs_, other.limbs_);
  // Between two negatives the larger magnitude is the smaller number: -7 < -5.
  return negative_ ? c > 0 : c < 0;
}

std::string bigInteger::text() const {
  if (limbs_.empty()) return "0";
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<uint32_t> rest = limbs_;
  std::string digits;
  while (!rest.empty()) digits += kDigits[DivideSmall(rest, static_cast<uint32_t>(base_))];
  // Digits come lowest first, so the sign goes last and the reversal puts it in front.
  if (negative_) digits += '-';
  std::reverse(digits.begin(), digits.end());
  return digits;
}

fifobuffer bigInteger::getBufferFL(uint32_t width) const {
  std::string digits = text();
  const size_t sign = negative_ ? 1 : 0;
  // The width counts the sign and zeros go after it: -42 at width 5 gives "-0042". Longer text is
  // not cut.
  if (digits.size() < width) digits.insert(sign, width - digits.size(), '0');
  return fifobuffer(digits.c_str());
}

}  // namespace brisa
