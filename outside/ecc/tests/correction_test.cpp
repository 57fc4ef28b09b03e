// Round trips and the correction of every error count up to t, wherever the errors sit.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ecc_test_support.h"
#include "zeecc.h"

namespace zeecc_test {
namespace {

TEST(ZeEccRoundTripTest, DecodesWhatWasEncodedAndKeepsTheDataInPlace) {
  std::mt19937 rng(1);
  std::vector<Bytes> blocks;
  // Sector counts 1, 2, 4 and 8 check that data and code advance by their own strides, 1,024 and
  // 1,095 bytes per sector.
  for (int sectors : {1, 2, 4, 8}) blocks.push_back(RandomBytes(rng, sectors * kSectorData));
  blocks.push_back(Bytes(4096, 0x00));
  blocks.push_back(Bytes(4096, 0xFF));
  for (const Bytes& data : blocks) {
    const Bytes code = Encode(data);
    ASSERT_EQ(code.size(), data.size() / kSectorData * kSectorCode);
    for (int sector = 0; sector < SectorsOf(code); ++sector) {
      const auto data_begin = data.begin() + sector * kSectorData;
      EXPECT_TRUE(
          std::equal(data_begin, data_begin + kSectorData, code.begin() + sector * kSectorCode))
          << "sector " << sector << " of " << SectorsOf(code);
    }
    // Decode fills its output with 0xA5 before the call, so data the decoder failed to write would
    // not compare equal to these blocks.
    const Decoded decoded = Decode(code);
    EXPECT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.data, data);
  }
}

// Where the errors of each sector go: random bits of a region, or a run of consecutive bits.
struct Placement {
  std::string name;
  // Bit indexes within one sector, end exclusive. The region must hold at least kCorrectable bits,
  // because the test places up to that many errors in it.
  int begin;
  int end;
  bool burst;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the placement's name in
// messages instead of its raw bytes.
void PrintTo(const Placement& placement, std::ostream* os) {
  *os << placement.name;
}

class ZeEccCorrectionTest : public ::testing::TestWithParam<Placement> {};

TEST_P(ZeEccCorrectionTest, CorrectsEveryCountUpToTInEverySector) {
  const Placement& placement = GetParam();
  std::mt19937 rng(3);
  const Bytes data = RandomBytes(rng, 4096);
  const Bytes code = Encode(data);
  for (int count = 1; count <= kCorrectable; ++count) {
    // A fresh copy for each count; otherwise the errors of earlier counts would add up and exceed
    // t.
    Bytes damaged = code;
    for (int sector = 0; sector < SectorsOf(code); ++sector) {
      // The distribution includes both its ends, so end - count is the last start whose run still
      // fits. For run_at_start (0 to 40), a count of 1 may start at 0 .. 39, while a count of 40
      // can only start at 0.
      if (placement.burst) {
        // Runs that fit the region, each sector's run at a different spot of it.
        std::uniform_int_distribution<int> start(placement.begin, placement.end - count);
        const int first = start(rng);
        for (int bit = first; bit < first + count; ++bit) FlipBit(damaged, sector, bit);
      } else {
        // The bits have to be distinct: flipping one twice would restore it and leave fewer errors
        // than count.
        for (int bit : DistinctBits(rng, count, placement.begin, placement.end)) {
          FlipBit(damaged, sector, bit);
        }
      }
    }
    const Decoded decoded = Decode(damaged);
    ASSERT_EQ(decoded.result, 1) << count << " errors per sector";
    ASSERT_EQ(decoded.data, data) << count << " errors per sector";
  }
}

// The lambda makes the placement's name part of the test's name, so names must be unique and hold
// only letters, digits and underscores. The last region is bits 8,172 .. 8,211, and at 40 errors
// the run covers 20 data bits and 20 parity bits.
INSTANTIATE_TEST_SUITE_P(
    Placements, ZeEccCorrectionTest,
    ::testing::Values(Placement{"anywhere", 0, kCodeBits, false},
                      Placement{"data", 0, kParityFirstBit, false},
                      Placement{"parity", kParityFirstBit, kCodeBits, false},
                      Placement{"run_at_start", 0, kCorrectable, true},
                      Placement{"run_at_end", kCodeBits - kCorrectable, kCodeBits, true},
                      Placement{"run_across_data_and_parity", kParityFirstBit - kCorrectable / 2,
                                kParityFirstBit + kCorrectable / 2, true}),
    [](const ::testing::TestParamInfo<Placement>& info) { return info.param.name; });

// Every bit of a sector, the padding included: a single flip anywhere comes out right.
TEST(ZeEccSingleBitTest, EveryBitPositionOfASector) {
  std::mt19937 rng(4);
  const Bytes data = RandomBytes(rng, kSectorData);
  const Bytes code = Encode(data);
  // Bits 0 .. 8,191 are data, 8,192 .. 8,752 parity and 8,753 .. 8,759 padding.
  for (int bit = 0; bit < kSectorBits; ++bit) {
    Bytes damaged = code;
    FlipBit(damaged, 0, bit);
    const Decoded decoded = Decode(damaged);
    ASSERT_EQ(decoded.result, 1) << "bit " << bit;
    ASSERT_EQ(decoded.data, data) << "bit " << bit;
  }
}

TEST(ZeEccSingleBitTest, PaddingErrorsDoNotCountAgainstT) {
  std::mt19937 rng(5);
  const Bytes data = RandomBytes(rng, 4096);
  Bytes code = Encode(data);
  for (int sector = 0; sector < SectorsOf(code); ++sector) {
    // All 7 padding bits of each sector are flipped. The 40 errors added below fall only on code
    // bits, so they undo none of these, and each sector ends up with 47 wrong bits, 40 of which
    // count against t.
    for (int bit = kCodeBits; bit < kSectorBits; ++bit) FlipBit(code, sector, bit);
  }
  FlipRandomBitsInEachSector(rng, code, kCorrectable);
  const Decoded decoded = Decode(code);
  EXPECT_EQ(decoded.result, 1);
  EXPECT_EQ(decoded.data, data);
}

}  // namespace
}  // namespace zeecc_test
