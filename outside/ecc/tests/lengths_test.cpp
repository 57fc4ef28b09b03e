// Length calculations and the refusal of bad arguments.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ecc_test_support.h"
#include "zeecc.h"

namespace zeecc_test {
namespace {

// The largest number of sectors whose code word length still fits in an int.
constexpr int kMaxSectors = INT_MAX / kSectorCode;

TEST(ZeEccLengthsTest, CodeLengthCoversWholeSectorsOnly) {
  // kMaxSectors is 1,961,172, whose code takes 2,147,483,340 bytes, 307 short of INT_MAX. One
  // sector more still has a data length that fits in an int, but its code length does not, so the
  // result must be 0. INT_MIN is a multiple of 1,024, so it is the sign check that turns it away,
  // not the remainder check.
  const struct {
    int data_length;
    int code_length;
  } cases[] = {
      {1024, 1095},
      {4096, 4380},
      {8192, 8760},
      {kMaxSectors * kSectorData, kMaxSectors * kSectorCode},
      {(kMaxSectors + 1) * kSectorData, 0},
      {0, 0},
      {1, 0},
      {1023, 0},
      {1025, 0},
      {4095, 0},
      {4097, 0},
      {-1024, 0},
      {-4096, 0},
      {INT_MAX, 0},
      {INT_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enCalcCodeLen_noHeader(c.data_length), c.code_length) << c.data_length;
  }
}

TEST(ZeEccLengthsTest, DataLengthInvertsCodeLength) {
  for (int sectors = 1; sectors <= 16; ++sectors) {
    const int data_length = sectors * kSectorData;
    EXPECT_EQ(deCalcDataLen_noHeader(enCalcCodeLen_noHeader(data_length)), data_length);
  }
  EXPECT_EQ(deCalcDataLen_noHeader(kMaxSectors * kSectorCode), kMaxSectors * kSectorData);
  // 4,096 is a valid data length but no multiple of 1,095. -1,095 and -4,380 are exact multiples,
  // refused for their sign.
  for (int code_length : {0, 1, 1094, 1096, 4379, 4381, 4096, -1095, -4380, INT_MAX, INT_MIN}) {
    EXPECT_EQ(deCalcDataLen_noHeader(code_length), 0) << code_length;
  }
}

// Bad arguments must leave both buffers as they were, not half-written.
class ZeEccBadArgumentsTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared: rng_ feeds data_, and data_ is encoded
  // into code_. Reordering the declarations would read members before they are built.
  ZeEccBadArgumentsTest() : data_(RandomBytes(rng_, 4096)), code_(Encode(data_)) {}

  // The pointers lead into the fixture's own buffers, so data_ and code_ must not be resized while
  // a case is in use. The lengths are what the call is told, not always the size of the buffer.
  struct Case {
    std::string name;
    uint8_t* data;
    int data_length;
    uint8_t* code;
    int code_length;
  };

  // 3,285 is three whole code sectors and 3,072 three whole data sectors. Each is valid by itself,
  // and only comparing the two sector counts, 3 against 4, shows the mismatch.
  std::vector<Case> Cases() {
    uint8_t* data = data_.data();
    uint8_t* code = code_.data();
    return {
        {"null data", nullptr, 4096, code, 4380},
        {"null code", data, 4096, nullptr, 4380},
        {"negative data length", data, -4096, code, 4380},
        {"negative code length", data, 4096, code, -4380},
        {"zero lengths", data, 0, code, 0},
        {"data not whole sectors", data, 4000, code, 4380},
        {"code not whole sectors", data, 4096, code, 4379},
        {"code shorter than the data needs", data, 4096, code, 3285},
        {"code longer than the data needs", data, 3072, code, 4380},
        // The data inside the code buffer.
        {"overlapping buffers", code + 100, 3072, code, 4380},
    };
  }

  std::mt19937 rng_{7};
  Bytes data_;
  Bytes code_;
};

TEST_F(ZeEccBadArgumentsTest, EncodeRefusesAndWritesNothing) {
  for (const Case& c : Cases()) {
    // The copy is taken anew for each case, so a write in one case is not reported again in the
    // next.
    const Bytes code_before = code_;
    EXPECT_EQ(enEncode_ecc_noHeader(c.data, c.data_length, c.code, c.code_length), 0) << c.name;
    EXPECT_EQ(code_, code_before) << c.name;
  }
}

TEST_F(ZeEccBadArgumentsTest, DecodeRefusesAndWritesNothing) {
  for (const Case& c : Cases()) {
    const Bytes data_before = data_;
    const Bytes code_before = code_;
    // The same cases seen from the decoder: the code word is read, the data written.
    EXPECT_EQ(deDecode_ecc_noHeader(c.code, c.code_length, c.data, c.data_length), 0) << c.name;
    // Decoding writes through the data pointer, which in the overlapping case leads into code_, so
    // both buffers are compared.
    EXPECT_EQ(data_, data_before) << c.name;
    EXPECT_EQ(code_, code_before) << c.name;
  }
}

}  // namespace
}  // namespace zeecc_test
