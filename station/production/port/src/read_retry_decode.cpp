/*
 * Recovers a read retry table from the redundant copies in a flash's raw bytes and writes it as
 * the values followed by their inverses. DecodeReadRetryTable checks the pointers and picks the
 * method by type. The wide type takes a bitwise vote over eight copies, while the other two types
 * take each value from the first copy whose inverse matches. Success alone does not mean that a
 * table was written: the second method also returns true with zero sets and registers.
 */
#include "station/port/read_retry_decode.h"

#include <algorithm>
#include <bitset>
#include <optional>

namespace station::port {

namespace {

constexpr size_t kCopies = 8;
// At least this many of the eight copies decide a bit.
constexpr int kMajority = 5;
constexpr int kTie = 4;

bool AllEqual(const uint8_t* bytes, size_t length, uint8_t value) {
  return std::all_of(bytes, bytes + length, [value](uint8_t b) { return b == value; });
}

// The output must hold twice `count` bytes. A value of 0x33 at i has 0xCC at count + i.
void WriteWithInverses(const uint8_t* values, size_t count, uint8_t* output) {
  for (size_t i = 0; i < count; ++i) {
    output[i] = values[i];
    output[count + i] = static_cast<uint8_t>(~values[i]);
  }
}

// How many of the eight copies (`stride` apart, from `first`) have bit `bit` set.
int BitsSet(const uint8_t* first, size_t stride, int bit) {
  int set = 0;
  for (size_t copy = 0; copy < kCopies; ++copy) set += (first[copy * stride] >> bit) & 1;
  return set;
}

// One value of the 0x15 table, bit by bit: the value copies vote, and a tie goes to the inverse
// copies. None when both tie.
std::optional<uint8_t> VoteValue(const uint8_t* copies, size_t index) {
  // Each copy is a block of values followed by a block of their inverses, so the same value recurs
  // after both blocks.
  constexpr size_t stride = 2 * kWideRetryValues;
  uint8_t value = 0;
  for (int bit = 0; bit < 8; ++bit) {
    int set = BitsSet(copies + index, stride, bit);
    if (set == kTie) {
      const int inverse_set = BitsSet(copies + kWideRetryValues + index, stride, bit);
      if (inverse_set == kTie) return std::nullopt;
      // The inverse copies vote the other way round: set in three of them means the bit is 1, set
      // in six means it is 0.
      set = inverse_set < kMajority ? kMajority : 0;
    }
    if (set >= kMajority) value = static_cast<uint8_t>(value | 1u << bit);
  }
  return value;
}

bool DecodeWide(const uint8_t* input, size_t input_length, uint8_t* sets, uint8_t* registers,
                uint8_t* output, size_t output_capacity) {
  if (input_length < kWideRetryInput || output_capacity < 2 * kWideRetryValues) return false;
  if (AllEqual(input, kWideRetryInput, 0xFF) || AllEqual(input, kWideRetryInput, 0x00)) {
    return false;
  }
  std::array<uint8_t, kWideRetryValues> values{};
  for (size_t i = 0; i < values.size(); ++i) {
    const std::optional<uint8_t> value = VoteValue(input + kWideRetryHead, i);
    // One undecided bit fails the whole table, and then output, sets and registers are left as
    // they were.
    if (!value) return false;
    values[i] = *value;
  }
  WriteWithInverses(values.data(), values.size(), output);
  *sets = 8;
  *registers = 4;
  return true;
}

bool DecodeCopies(const uint8_t* input, size_t input_length, uint8_t* sets, uint8_t* registers,
                  uint8_t* output, size_t output_capacity) {
  if (input_length < kRetryInput || output_capacity < 2 * kRetryValues) return false;
  *sets = 0;
  *registers = 0;
  // Blank input is not an error here, unlike in DecodeWide: the result is true with no sets, and
  // output is not written.
  if (AllEqual(input, kRetryInput, 0xFF) || AllEqual(input, kRetryInput, 0x00)) return true;
  std::array<uint8_t, kRetryValues> values{};
  std::bitset<kRetryValues> found;
  for (size_t copy = 0; copy < kRetryCopies && !found.all(); ++copy) {
    const uint8_t* at = input + kRetryHead + copy * 2 * kRetryValues;
    for (size_t i = 0; i < kRetryValues; ++i) {
      // A value counts only if it and its inverse differ in all eight bits: 0x33 with 0xCC passes,
      // 0x33 with 0xCD does not. A value already found is kept, so earlier copies win.
      if (found[i] || static_cast<uint8_t>(at[i] ^ at[kRetryValues + i]) != 0xFF) continue;
      values[i] = at[i];
      found.set(i);
    }
  }
  // With fewer than two values found, the defaults are not used to make up a table; the caller
  // sees zero sets.
  if (found.count() < 2) return true;
  for (size_t i = 0; i < kRetryValues; ++i) {
    // Gaps are filled from the same position of the default table, so the result can mix values
    // read and defaults.
    if (!found[i]) values[i] = DefaultRetryTable()[i];
  }
  WriteWithInverses(values.data(), values.size(), output);
  *sets = 8;
  *registers = 8;
  return true;
}

}  // namespace

const std::array<uint8_t, kRetryValues>& DefaultRetryTable() {
  // Static storage keeps the returned reference valid after the call.
  static constexpr std::array<uint8_t, kRetryValues> kTable = {
      0x33, 0x4A, 0x63, 0xAE, 0x45, 0x4A, 0x63, 0xAE, 0x56, 0x4E, 0x67, 0xB0, 0x68,
      0x4E, 0x67, 0xB0, 0x51, 0x51, 0x61, 0xA9, 0x63, 0x51, 0x61, 0xA9, 0x4C, 0x44,
      0x5F, 0xA4, 0x5E, 0x44, 0x5F, 0xA4, 0x47, 0x42, 0x5D, 0xA2, 0x59, 0x42, 0x5D,
      0xA2, 0x2E, 0x40, 0x5B, 0x9E, 0x40, 0x40, 0x5B, 0x9E, 0x24, 0x3D, 0x59, 0x9A,
      0x36, 0x3D, 0x59, 0x9A, 0x1A, 0x27, 0x43, 0x88, 0x2C, 0x27, 0x43, 0x88,
  };
  return kTable;
}

bool DecodeReadRetryTable(uint8_t type, const uint8_t* input, size_t input_length, uint8_t* sets,
                          uint8_t* registers, uint8_t* output, size_t output_capacity) {
  if (input == nullptr || output == nullptr || sets == nullptr || registers == nullptr) {
    return false;
  }
  switch (type) {
    case kRetryTypeWide:
      return DecodeWide(input, input_length, sets, registers, output, output_capacity);
    case kRetryTypeAlpha:
    case kRetryTypeBeta:
      return DecodeCopies(input, input_length, sets, registers, output, output_capacity);
    default:
      return false;
  }
}

}  // namespace station::port
