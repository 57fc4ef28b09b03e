// What the decoder must refuse: too many errors, inverted code words, erased and blank words.
//
// What the code guarantees: its minimum distance is at least 2t + 2 (the generator has the roots
// of a t-error BCH code and x + 1), so a word with t + 1 errors lies at least t + 1 bits from
// every code word and is always refused. Beyond t + 1 errors nothing is guaranteed: a pattern may
// land within t bits of another code word and be "corrected" into it. For random patterns that
// needs their syndrome to be one of the correctable ones, a fraction of about 2^-196 of all
// syndromes, so the trials below expect every such word refused; a failure there means a broken
// decoder, not bad luck.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecc_test_support.h"
#include "zeecc.h"

namespace zeecc_test {
namespace {

Bytes Inverted(Bytes code) {
  for (auto& byte : code) byte = static_cast<uint8_t>(~byte);
  return code;
}

TEST(ZeEccRefusalTest, TPlusOneErrorsAreAlwaysRefused) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    const Bytes data = RandomBytes(rng, 4096);
    Bytes code = Encode(data);
    FlipRandomBitsInEachSector(rng, code, kCorrectable + 1);
    EXPECT_EQ(Decode(code).result, 0) << "trial " << trial;
  }
}

TEST(ZeEccRefusalTest, OneBadSectorFailsTheWordAndTheOthersAreStillCorrected) {
  std::mt19937 rng(12);
  const Bytes data = RandomBytes(rng, 4096);
  Bytes code = Encode(data);
  // Sector 2 gets one error more than the code can take, all in its data bytes; the others get t.
  constexpr int kBadSector = 2;
  for (int sector = 0; sector < SectorsOf(code); ++sector) {
    if (sector == kBadSector) {
      for (int error = 0; error < kCorrectable + 1; ++error) FlipBit(code, sector, error * 8);
    } else {
      for (int bit : DistinctBits(rng, kCorrectable, 0, kCodeBits)) FlipBit(code, sector, bit);
    }
  }
  Bytes expected = data;
  // The bad sector's data as it now reads in the damaged word.
  std::copy_n(code.begin() + kBadSector * kSectorCode, kSectorData,
              expected.begin() + kBadSector * kSectorData);

  const Decoded decoded = Decode(code);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.data, expected);
}

TEST(ZeEccRefusalTest, ManyMoreErrorsAreRefused) {
  std::mt19937 rng(13);
  for (int count : {kCorrectable + 2, 2 * kCorrectable, 2 * kCorrectable + 1, 2 * kCorrectable + 2,
                    3 * kCorrectable, 500, kCodeBits / 2}) {
    for (int trial = 0; trial < 3; ++trial) {
      Bytes code = Encode(RandomBytes(rng, 4096));
      FlipRandomBitsInEachSector(rng, code, count);
      EXPECT_EQ(Decode(code).result, 0) << count << " errors, trial " << trial;
    }
  }
  for (int trial = 0; trial < 10; ++trial) {
    EXPECT_EQ(Decode(RandomBytes(rng, 4380)).result, 0) << "random word " << trial;
  }
}

// Readers try the inverted copy of a page before the plain one, so an inverted code word must
// never pass. Inversion adds the all-ones pattern to every word alike, so the decoder sees the same
// syndrome whatever the data: refusing it once refuses it for all data. The random blocks show it
// holds where it matters.
TEST(ZeEccRefusalTest, InvertedCodeWordsAreRefused) {
  std::mt19937 rng(14);
  std::vector<Bytes> blocks = {Bytes(4096, 0x00), Bytes(4096, 0xFF), Bytes(4096, 0x55),
                               Bytes(1024, 0x00)};
  for (int trial = 0; trial < 40; ++trial) blocks.push_back(RandomBytes(rng, 4096));
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Bytes code = Encode(blocks[i]);
    ASSERT_EQ(Decode(code).result, 1);
    EXPECT_EQ(Decode(Inverted(code)).result, 0) << "block " << i;
  }
}

// A page read back with bit errors and then inverted: not guaranteed like the clean case (the
// errors move the word towards or away from code words), but the inverted word starts at least
// t + 1 bits away from every code word, and reaching a code word's radius by chance is as unlikely
// as above.
TEST(ZeEccRefusalTest, InvertedCodeWordsWithBitErrorsAreRefused) {
  std::mt19937 rng(15);
  for (int count : {1, kCorrectable / 2, kCorrectable}) {
    for (int trial = 0; trial < 5; ++trial) {
      Bytes code = Encode(RandomBytes(rng, 4096));
      FlipRandomBitsInEachSector(rng, code, count);
      EXPECT_EQ(Decode(Inverted(code)).result, 0) << count << " errors, trial " << trial;
    }
  }
}

TEST(ZeEccRefusalTest, ErasedAndBlankWordsAreRefused) {
  for (int sectors : {1, 4}) {
    const size_t length = static_cast<size_t>(sectors) * kSectorCode;
    EXPECT_EQ(Decode(Bytes(length, 0xFF)).result, 0) << "erased, " << sectors << " sectors";
    EXPECT_EQ(Decode(Bytes(length, 0x00)).result, 0) << "blank, " << sectors << " sectors";
  }
}

}  // namespace
}  // namespace zeecc_test
