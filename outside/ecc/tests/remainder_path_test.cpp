// The run-time choice of the remainder path, and decoding on each path forced: correction of up
// to t random errors in data and parity, refusal of t + 1 and of the words that must never pass.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bch_code.h"
#include "ecc_test_support.h"
#include "parity_remainder.h"
#include "path_names.h"

namespace zeecc_test {
namespace {

using zeecc::BchSectorCode;
using zeecc::CarrylessSupport;
using zeecc::RemainderPath;

// The fourth case sets the first and third flags without the second: the 512 path must be chosen
// even then, not only when all the flags are set.
TEST(ZeEccPathChoiceTest, TheWidestSupportedPathWins) {
  const struct {
    CarrylessSupport support;
    RemainderPath expected;
  } cases[] = {
      {{false, false, false}, RemainderPath::kPortable},
      {{true, false, false}, RemainderPath::kCarrylessMultiply128},
      {{true, true, false}, RemainderPath::kCarrylessMultiply256},
      {{true, false, true}, RemainderPath::kCarrylessMultiply512},
      {{true, true, true}, RemainderPath::kCarrylessMultiply512},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zeecc::ChooseRemainderPath(c.support), c.expected)
        << zeecc::RemainderPathName(c.expected);
  }
}

// Ties the pure choice tested above to what runs here: detection, the fastest path and the shared
// instance must agree. The portable path has to be available on whatever processor runs the test.
TEST(ZeEccPathChoiceTest, TheLibraryRunsTheChosenPathAndItIsAvailable) {
  const RemainderPath chosen = zeecc::FastestRemainderPath();
  EXPECT_EQ(chosen, zeecc::ChooseRemainderPath(zeecc::DetectCarrylessSupport()));
  EXPECT_TRUE(zeecc::RemainderPathAvailable(chosen));
  EXPECT_EQ(BchSectorCode::Instance().path(), chosen);
  EXPECT_TRUE(zeecc::RemainderPathAvailable(RemainderPath::kPortable));
}

class ZeEccPathDecodingTest : public ::testing::TestWithParam<RemainderPath> {
 protected:
  // A skip in SetUp keeps the test body from running, so no test reaches bch_ while it is still
  // null.
  void SetUp() override {
    if (!zeecc::RemainderPathAvailable(GetParam())) {
      GTEST_SKIP() << "this processor lacks the instructions of path "
                   << zeecc::RemainderPathName(GetParam());
    }
    bch_ = std::make_unique<BchSectorCode>(GetParam());
  }

  // Encodes one sector with the path under test, not with the shared instance; `data` must hold
  // kSectorData bytes.
  Bytes EncodeSector(const Bytes& data) const {
    Bytes code(kSectorCode);
    bch_->Encode(data.data(), code.data());
    return code;
  }

  // A pointer because the code may be built only after SetUp has found its path available.
  std::unique_ptr<BchSectorCode> bch_;
};

TEST_P(ZeEccPathDecodingTest, CorrectsUpToTRandomErrorsInDataAndParity) {
  // The seed is fixed, so each path is tried on the same data and error patterns.
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> count_of(1, kCorrectable);
  for (int trial = 0; trial < 400; ++trial) {
    const Bytes data = RandomBytes(rng, kSectorData);
    Bytes code = EncodeSector(data);
    // Every fourth trial takes exactly t; the others a random count.
    const int count = trial % 4 == 0 ? kCorrectable : count_of(rng);
    // The positions must differ, since flipping a bit twice would undo the error and leave fewer
    // than `count`. The range spans the whole code word, parity included.
    for (int bit : DistinctBits(rng, count, 0, kCodeBits)) FlipBit(code, 0, bit);
    // Filled with a pattern so that bytes the decoder failed to write would show up in the
    // comparison with `data`.
    Bytes decoded(kSectorData, 0xA5);
    ASSERT_TRUE(bch_->Decode(code.data(), decoded.data())) << count << " errors, trial " << trial;
    ASSERT_EQ(decoded, data) << count << " errors, trial " << trial;
  }
}

TEST_P(ZeEccPathDecodingTest, RefusesTPlusOneAndMoreErrors) {
  std::mt19937 rng(32);
  for (int count : {kCorrectable + 1, kCorrectable + 2, kCorrectable + 3, 2 * kCorrectable + 1}) {
    // t + 1 is the closest count to the correctable range, where a wrong acceptance is most
    // telling, so it gets 100 trials and the others 20.
    const int trials = count == kCorrectable + 1 ? 100 : 20;
    for (int trial = 0; trial < trials; ++trial) {
      const Bytes data = RandomBytes(rng, kSectorData);
      Bytes code = EncodeSector(data);
      for (int bit : DistinctBits(rng, count, 0, kCodeBits)) FlipBit(code, 0, bit);
      Bytes decoded(kSectorData);
      ASSERT_FALSE(bch_->Decode(code.data(), decoded.data()))
          << count << " errors, trial " << trial;
      // A refused sector comes back as read.
      ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), code.begin()));
    }
  }
}

TEST_P(ZeEccPathDecodingTest, RefusesErasedBlankAndInvertedWords) {
  Bytes decoded(kSectorData);
  // The temporary word lives until the end of the full expression, so its data pointer stays valid
  // during the call.
  EXPECT_FALSE(bch_->Decode(Bytes(kSectorCode, 0xFF).data(), decoded.data()));
  EXPECT_FALSE(bch_->Decode(Bytes(kSectorCode, 0x00).data(), decoded.data()));
  std::mt19937 rng(33);
  for (int trial = 0; trial < 20; ++trial) {
    Bytes code = EncodeSector(RandomBytes(rng, kSectorData));
    // The plain word must decode first; only then does the refusal below come from the inversion
    // and not from a bad word.
    ASSERT_TRUE(bch_->Decode(code.data(), decoded.data()));
    for (auto& byte : code) byte = static_cast<uint8_t>(~byte);
    EXPECT_FALSE(bch_->Decode(code.data(), decoded.data())) << "trial " << trial;
  }
}

// PathName supplies the suffix of each test's name, so the path names must be unique and hold only
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Paths, ZeEccPathDecodingTest, ::testing::ValuesIn(zeecc::kRemainderPaths),
                         PathName);

}  // namespace
}  // namespace zeecc_test
