// The host's decoding of the Hynix read-retry tables, type by type.
#include "station/port/read_retry_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "station/port/mp_device.h"

namespace station::port {
namespace {

// 37 is odd, so positions below 256 all get different values and a byte taken from the wrong place
// shows up.
uint8_t Value(size_t i) {
  return static_cast<uint8_t>(i * 37 + 11);
}

// Type 0x15's input: a head, then eight copies of 32 values each followed by the inverses.
std::vector<uint8_t> WideInput() {
  std::vector<uint8_t> input(kWideRetryInput, 0);
  for (size_t i = 0; i < kWideRetryHead; ++i) input[i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t copy = 0; copy < 8; ++copy) {
    for (size_t i = 0; i < kWideRetryValues; ++i) {
      input[kWideRetryHead + copy * 64 + i] = Value(i);
      input[kWideRetryHead + copy * 64 + 32 + i] = static_cast<uint8_t>(~Value(i));
    }
  }
  return input;
}

// The decoder's output layout is all the values first, then their inverses in the same order. The
// loop reads the argument because push_back on out may move its storage.
std::vector<uint8_t> WithInverses(const std::vector<uint8_t>& values) {
  std::vector<uint8_t> out = values;
  for (uint8_t v : values) out.push_back(static_cast<uint8_t>(~v));
  return out;
}

std::vector<uint8_t> WideValues() {
  std::vector<uint8_t> values;
  for (size_t i = 0; i < kWideRetryValues; ++i) values.push_back(Value(i));
  return values;
}

struct Decoded {
  bool ok = false;
  // 0xEE tells a count that was never written from a written 0.
  uint8_t sets = 0xEE;
  uint8_t registers = 0xEE;
  std::vector<uint8_t> output;
};

Decoded Decode(uint8_t type, const std::vector<uint8_t>& input, size_t output_size) {
  Decoded d;
  // The 0xCC fill shows whether a refused or empty decode left the output alone.
  d.output.assign(output_size, 0xCC);
  d.ok = DecodeReadRetryTable(type, input.data(), input.size(), &d.sets, &d.registers,
                              d.output.data(), d.output.size());
  return d;
}

// The damage to input adds up from step to step. The vote goes bit by bit: value 5 is 0xC4 and its
// flipped form 0x3B, so five copies against three still win.
TEST(ReadRetryDecodeTest, WideTableByMajorityOfItsCopies) {
  std::vector<uint8_t> input = WideInput();
  Decoded clean = Decode(kRetryTypeWide, input, 64);
  ASSERT_TRUE(clean.ok);
  EXPECT_EQ(clean.sets, 8);
  EXPECT_EQ(clean.registers, 4);
  EXPECT_EQ(clean.output, WithInverses(WideValues()));
  // Three copies with every bit of value 5 flipped: five still hold it.
  for (size_t copy : {0, 3, 7}) input[kWideRetryHead + copy * 64 + 5] ^= 0xFF;
  EXPECT_EQ(Decode(kRetryTypeWide, input, 64).output, WithInverses(WideValues()));
  // A fourth: the values tie 4 to 4 on every bit of value 5, and the intact inverses decide.
  input[kWideRetryHead + 1 * 64 + 5] ^= 0xFF;
  Decoded tie = Decode(kRetryTypeWide, input, 64);
  ASSERT_TRUE(tie.ok);
  EXPECT_EQ(tie.output, WithInverses(WideValues()));
  // Inverses that tie as well on one bit leave it undecided.
  for (size_t copy : {0, 2, 4, 6}) input[kWideRetryHead + copy * 64 + 32 + 5] ^= 0x10;
  // One undecided bit fails the whole table.
  EXPECT_FALSE(Decode(kRetryTypeWide, input, 64).ok);
}

// Erased or blank input is a failure for this type, whereas types 0x11 and 0x12 report success
// with zero sets.
TEST(ReadRetryDecodeTest, WideTableRefusals) {
  EXPECT_FALSE(Decode(kRetryTypeWide, std::vector<uint8_t>(528, 0xFF), 64).ok);
  EXPECT_FALSE(Decode(kRetryTypeWide, std::vector<uint8_t>(528, 0x00), 64).ok);
  std::vector<uint8_t> short_input = WideInput();
  short_input.pop_back();
  EXPECT_FALSE(Decode(kRetryTypeWide, short_input, 64).ok);
  // The output holds the values and their inverses, 64 bytes.
  Decoded small = Decode(kRetryTypeWide, WideInput(), 63);
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(small.output, std::vector<uint8_t>(63, 0xCC));
  // The input is a good wide table, so the type alone causes the refusal.
  EXPECT_FALSE(Decode(0x14, WideInput(), 64).ok);
  EXPECT_FALSE(Decode(0x00, WideInput(), 64).ok);
}

// Types 0x11 and 0x12: eight copies of 64 values and their 64 inverses after 2 bytes.
std::vector<uint8_t> CopiesInput() {
  std::vector<uint8_t> input(kRetryInput, 0);
  input[0] = 8;
  input[1] = 8;
  for (size_t copy = 0; copy < kRetryCopies; ++copy) {
    for (size_t i = 0; i < kRetryValues; ++i) {
      // Adding the copy number makes value i differ from copy to copy, so the output tells which
      // copy it came from. The inverse is taken of the same sum and wraps with it.
      input[kRetryHead + copy * 128 + i] = static_cast<uint8_t>(Value(i) + copy);
      input[kRetryHead + copy * 128 + 64 + i] = static_cast<uint8_t>(~(Value(i) + copy));
    }
  }
  return input;
}

// Flipping a bit of the inverse makes the pair invalid and leaves the value as it was. A second
// call for the same place would undo the first, so each place must be hit only once.
void Break(std::vector<uint8_t>& input, size_t copy, size_t i) {
  input[kRetryHead + copy * 128 + 64 + i] ^= 0x01;
}

TEST(ReadRetryDecodeTest, CopiesGiveEachValueItsFirstValidCopy) {
  for (uint8_t type : {kRetryTypeAlpha, kRetryTypeBeta}) {
    std::vector<uint8_t> input = CopiesInput();
    Break(input, 0, 5);  // value 5 comes from copy 1
    Break(input, 0, 9);
    Break(input, 1, 9);
    Break(input, 2, 9);  // value 9 from copy 3
    Decoded d = Decode(type, input, 128);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.sets, 8);
    EXPECT_EQ(d.registers, 8);
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < kRetryValues; ++i) expected.push_back(Value(i));
    // 196 becomes 197 here, and 88 becomes 91 below. There is no vote: the first copy whose pair
    // fits is taken, although the later copies hold other values.
    expected[5] = static_cast<uint8_t>(Value(5) + 1);
    expected[9] = static_cast<uint8_t>(Value(9) + 3);
    EXPECT_EQ(d.output, WithInverses(expected));
  }
}

TEST(ReadRetryDecodeTest, MissingValuesComeFromTheDefaultTable) {
  // Ten values valid in some copy, the rest in none.
  std::vector<uint8_t> input = CopiesInput();
  for (size_t copy = 0; copy < kRetryCopies; ++copy) {
    for (size_t i = 10; i < kRetryValues; ++i) Break(input, copy, i);
  }
  Decoded ten = Decode(kRetryTypeAlpha, input, 128);
  ASSERT_TRUE(ten.ok);
  EXPECT_EQ(ten.sets, 8);
  EXPECT_EQ(ten.registers, 8);
  // Value(4) is 0x9F while the default table has 0x45 there, so a found value wins over the
  // default.
  EXPECT_EQ(ten.output[4], Value(4));
  EXPECT_EQ(ten.output[10], DefaultRetryTable()[10]);
  EXPECT_EQ(DefaultRetryTable()[4], 0x45);
  EXPECT_EQ(ten.output[63], 0x88);
  // The inverses cover the filled-in values too: 0x88 inverts to 0x77.
  EXPECT_EQ(ten.output[64 + 63], 0x77);
  // One value found is no table: true, nothing written.
  for (size_t copy = 0; copy < kRetryCopies; ++copy) {
    // Starting at 1 leaves value 0 valid. Places from 10 up are already broken, and a second flip
    // would mend them.
    for (size_t i = 1; i < 10; ++i) Break(input, copy, i);
  }
  Decoded one = Decode(kRetryTypeAlpha, input, 128);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.sets, 0);
  EXPECT_EQ(one.registers, 0);
  EXPECT_EQ(one.output, std::vector<uint8_t>(128, 0xCC));
}

// Equal bytes are never each other's inverse, so neither fill holds a valid pair. That is success
// with zero counts, so a caller must look at the counts as well as the result; short buffers and
// null pointers return false.
TEST(ReadRetryDecodeTest, ErasedOrBlankCopiesAreNoTableAndSizesAreChecked) {
  for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
    Decoded d = Decode(kRetryTypeBeta, std::vector<uint8_t>(1026, fill), 128);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.sets, 0);
    EXPECT_EQ(d.registers, 0);
    EXPECT_EQ(d.output, std::vector<uint8_t>(128, 0xCC));
  }
  std::vector<uint8_t> short_input = CopiesInput();
  short_input.pop_back();
  EXPECT_FALSE(Decode(kRetryTypeAlpha, short_input, 128).ok);
  EXPECT_FALSE(Decode(kRetryTypeAlpha, CopiesInput(), 127).ok);
  uint8_t sets = 0;
  uint8_t registers = 0;
  std::vector<uint8_t> out(128);
  EXPECT_FALSE(DecodeReadRetryTable(kRetryTypeAlpha, nullptr, 1026, &sets, &registers, out.data(),
                                    out.size()));
  const std::vector<uint8_t> input = CopiesInput();
  EXPECT_FALSE(DecodeReadRetryTable(kRetryTypeAlpha, input.data(), input.size(), &sets, &registers,
                                    nullptr, 128));
}

// The device decodes by its flash's read-retry type.
TEST(ReadRetryDecodeTest, DeviceDecodesByItsFlashType) {
  CMPDevice device;
  const std::vector<uint8_t> input = WideInput();
  std::vector<uint8_t> out(64);
  uint8_t sets = 0;
  uint8_t registers = 0;
  // Until the flash type is set to the wide one, the device refuses the same input that decodes
  // below.
  EXPECT_FALSE(device.MarkBlockBitmap(528, input.data(), &sets, &registers, 64, out.data()));
  device.GetFlashInfo()->readRetryType = kRetryTypeWide;
  ASSERT_TRUE(device.MarkBlockBitmap(528, input.data(), &sets, &registers, 64, out.data()));
  EXPECT_EQ(out, WithInverses(WideValues()));
}

}  // namespace
}  // namespace station::port
