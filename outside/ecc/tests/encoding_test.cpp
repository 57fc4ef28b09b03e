// Bit-exactness of the encoder: every sector's parity against the reference encoder, through the
// public functions for every length class and on every remainder path this processor can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bch_code.h"
#include "ecc_test_support.h"
#include "parity_remainder.h"
#include "path_names.h"
#include "reference_encoder.h"
#include "zeecc.h"

namespace zeecc_test {
namespace {

// Built on first use and then shared by all the tests in this program run.
const ReferenceEncoder& Reference() {
  static const ReferenceEncoder reference;
  return reference;
}

// Sectors that exercise each 64-bit word of the data on its own: one bit set at either end of
// every word, besides the all-zero and all-one sectors.
std::vector<Bytes> BoundarySectors() {
  // Gives 258 sectors: the two constant ones, then two for each of the 128 words.
  std::vector<Bytes> sectors = {Bytes(kSectorData, 0x00), Bytes(kSectorData, 0xFF)};
  for (int word = 0; word < kSectorData / 8; ++word) {
    for (int bit : {0, 63}) {
      Bytes sector(kSectorData, 0x00);
      // Bits count from the most significant end, as in the code word layout. Word 1, bit 63 gives
      // index 127: byte 15, value 0x01.
      const int index = word * 64 + bit;
      sector[static_cast<size_t>(index / 8)] = static_cast<uint8_t>(0x80 >> (index % 8));
      sectors.push_back(sector);
    }
  }
  return sectors;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, so
// the caller's loop goes on to its next sector. code must point to a whole sector code word, data
// followed by parity.
void ExpectSectorMatchesReference(const uint8_t* data, const uint8_t* code,
                                  const std::string& what) {
  ASSERT_TRUE(std::equal(data, data + kSectorData, code)) << what << ": data not kept in place";
  const auto parity = Reference().Parity(data);
  ASSERT_TRUE(std::equal(parity.begin(), parity.end(), code + kSectorData))
      << what << ": parity differs from the reference encoder";
}

TEST(ZeEccEncodingTest, ReferenceGeneratorHasTheDocumentedShape) {
  EXPECT_EQ(Reference().degree(), 561);
  EXPECT_TRUE(Reference().binary());
}

// Zero data leaves a zero remainder, so the stored parity is the mask alone. This checks the mask
// without relying on the reference encoder's division.
TEST(ZeEccEncodingTest, AllZeroDataStoresTheMaskItself) {
  const Bytes code = Encode(Bytes(kSectorData, 0x00));
  EXPECT_TRUE(std::equal(ReferenceEncoder::kMask.begin(), ReferenceEncoder::kMask.end(),
                         code.begin() + kSectorData));
}

TEST(ZeEccEncodingTest, EveryLengthMatchesTheReferenceSectorBySector) {
  std::mt19937 rng(21);
  std::vector<int> sector_counts;
  for (int sectors = 1; sectors <= 16; ++sectors) sector_counts.push_back(sectors);
  sector_counts.push_back(33);
  for (int sectors : sector_counts) {
    const Bytes data = RandomBytes(rng, static_cast<size_t>(sectors) * kSectorData);
    const Bytes code = Encode(data);
    // Encode sizes its buffer with enCalcCodeLen_noHeader, so this checks that function too.
    ASSERT_EQ(code.size(), static_cast<size_t>(sectors) * kSectorCode);
    for (int sector = 0; sector < sectors; ++sector) {
      ExpectSectorMatchesReference(
          data.data() + sector * kSectorData, code.data() + sector * kSectorCode,
          std::to_string(sectors) + " sectors, sector " + std::to_string(sector));
    }
  }
}

// Goes through the public function, and so through whichever path the shared instance uses; the
// parameterised test below forces each path in turn.
TEST(ZeEccEncodingTest, BoundarySectorsMatchTheReference) {
  for (const Bytes& sector : BoundarySectors()) {
    const Bytes code = Encode(sector);
    ExpectSectorMatchesReference(sector.data(), code.data(), "boundary sector");
  }
}

// Each remainder path forced, where the processor has its instructions.
class ZeEccPathEncodingTest : public ::testing::TestWithParam<zeecc::RemainderPath> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running. The body must not be reached without
    // the instructions, because a path has to be available before a code object is built for it.
    if (!zeecc::RemainderPathAvailable(GetParam())) {
      GTEST_SKIP() << "this processor lacks the instructions of path "
                   << zeecc::RemainderPathName(GetParam());
    }
  }
};

TEST_P(ZeEccPathEncodingTest, RandomAndBoundarySectorsMatchTheReference) {
  const zeecc::BchSectorCode bch(GetParam());
  // Without this check, a constructor that fell back to another path would let the test pass
  // without covering the one named.
  ASSERT_EQ(bch.path(), GetParam());
  std::mt19937 rng(22);
  std::vector<Bytes> sectors = BoundarySectors();
  for (int i = 0; i < 200; ++i) sectors.push_back(RandomBytes(rng, kSectorData));
  // One buffer serves all 458 sectors, so a parity byte that Encode failed to write would keep the
  // previous sector's value and could show up as a mismatch.
  Bytes code(kSectorCode);
  for (size_t i = 0; i < sectors.size(); ++i) {
    bch.Encode(sectors[i].data(), code.data());
    ExpectSectorMatchesReference(sectors[i].data(), code.data(), "sector " + std::to_string(i));
  }
}

// The values come from kRemainderPaths, so a new path is tested here only once it is added to that
// array.
INSTANTIATE_TEST_SUITE_P(Paths, ZeEccPathEncodingTest, ::testing::ValuesIn(zeecc::kRemainderPaths),
                         PathName);

}  // namespace
}  // namespace zeecc_test
