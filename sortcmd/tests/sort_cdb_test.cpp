/*
 * Checks the command block builders byte for byte against hand-written blocks. Cases() lists each
 * builder with a selector, a tag, arguments and the sixteen bytes expected, and the parameterized
 * tests run over that list to check the block, the command's traits and the refusal of a null
 * output. Separate tests cover the fixed reply lengths, the start block limit and a missing
 * signature. Where a refusal is tested with a real block, the block is filled with a marker first,
 * so that a partial write would be seen.
 */
#include "sortcmd/sort_cdb.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace sortcmd {
namespace {

// These bytes are 0x53 0x4F 0x52 0x54, the last four of most expected blocks.
constexpr uint8_t kSort[4] = {'S', 'O', 'R', 'T'};
// A second tag, so that a builder that ignored its signature argument would fail.
constexpr uint8_t kOtherTag[4] = {'A', 'B', 'C', 'D'};

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct CdbCase {
  std::string name;
  SortCommand command;
  SortDirection direction;
  // Binds the arguments and leaves only the output open, so builders with different parameter
  // lists can be called alike, and with null too.
  std::function<bool(VendorCommandBlock*)> build;
  // Byte 2 is also what TraitsMatchTheBlock compares with the command's code.
  VendorCommandBlock expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of a dump of the struct's bytes, so it has to stay in the namespace of CdbCase.
void PrintTo(const CdbCase& c, std::ostream* os) {
  *os << c.name;
}

// Every builder, with arguments distinct enough that a field placed in the wrong byte, a missing
// truncation or a swapped argument shows up as a wrong byte.
std::vector<CdbCase> Cases() {
  using C = SortCommand;
  using D = SortDirection;
  // The selectors vary from row to row and reappear in byte 1, so a builder that dropped its
  // selector would be noticed.
  return {
      {"SortingOperation",
       C::kSortingOperation,
       D::kIn,
       [](VendorCommandBlock* b) {
         // Byte 10 shows the sharing: p3 = 1 gives 0x40, the high byte of p7 = 0x2A5 gives 0x02,
         // and together they make 0x42.
         return BuildSortingOperationCdb(0, kSort, 0x11, 0x22, 1, 0x44, 0x5566, 0x7788, 0x2A5, b);
       },
       {0xFC, 0x00, 0x00, 0x11, 0x55, 0x66, 0x44, 0x22, 0x77, 0x88, 0x42, 0xA5, 0x53, 0x4F, 0x52,
        0x54}},
      // p3 above 3 loses its high bits; the largest start block fills byte 10's low six bits.
      {"SortingOperationTruncated",
       C::kSortingOperation,
       D::kIn,
       [](VendorCommandBlock* b) {
         // p3 = 5 shifted by 6 keeps 0x40, and the top of p7 adds 0x3F, which makes 0x7F. p5 =
         // 0x12345 keeps 23 45 and p6 = 0xABCDE keeps BC DE.
         return BuildSortingOperationCdb(3, kSort, 0x1AB, 0x2CD, 5, 0x3EF, 0x12345, 0xABCDE, 0x3FFF,
                                         b);
       },
       {0xFC, 0x03, 0x00, 0xAB, 0x23, 0x45, 0xEF, 0xCD, 0xBC, 0xDE, 0x7F, 0xFF, 0x53, 0x4F, 0x52,
        0x54}},
      {"GetParameter",
       C::kGetParameter,
       D::kIn,
       [](VendorCommandBlock* b) { return BuildGetParameterCdb(1, kSort, b); },
       {0xFC, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      {"FlashPowerCtrl",
       C::kFlashPowerCtrl,
       D::kNone,
       [](VendorCommandBlock* b) { return BuildFlashPowerCtrlCdb(2, kSort, 0x1A5, b); },
       {0xFC, 0x02, 0x02, 0x01, 0xA5, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      {"LedCtrl",
       C::kLedCtrl,
       D::kNone,
       [](VendorCommandBlock* b) { return BuildLedCtrlCdb(0, kSort, 0x12, 0x34, b); },
       {0xFC, 0x00, 0x02, 0x01, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      // The tag is the transport's, not a constant of the builder.
      {"LedCtrlOtherTag",
       C::kLedCtrl,
       D::kNone,
       [](VendorCommandBlock* b) { return BuildLedCtrlCdb(3, kOtherTag, 0x156, 0x278, b); },
       {0xFC, 0x03, 0x02, 0x01, 0x56, 0x78, 0, 0, 0, 0, 0, 0, 0x41, 0x42, 0x43, 0x44}},
      {"SetFeature",
       C::kSetFeature,
       D::kNone,
       [](VendorCommandBlock* b) {
         // The four different bytes of p3 would reveal a wrong byte order or a field cut to two
         // bytes.
         return BuildSetFeatureCdb(4, kSort, 0x5A, 0x6B, 0x11223344, b);
       },
       {0xFC, 0x04, 0x02, 0x00, 0x5A, 0x6B, 0x11, 0x22, 0x33, 0x44, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      {"SetParameter",
       C::kSetParameter,
       D::kOut,
       [](VendorCommandBlock* b) { return BuildSetParameterCdb(5, kSort, b); },
       {0xFC, 0x05, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      {"SetPattern",
       C::kSetPattern,
       D::kOut,
       [](VendorCommandBlock* b) { return BuildSetPatternCdb(6, kSort, 0x77, 0x1234, b); },
       {0xFC, 0x06, 0x04, 0x77, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      // A length above 0xFFFF keeps its low 16 bits in the block.
      {"SetPatternLongLength",
       C::kSetPattern,
       D::kOut,
       [](VendorCommandBlock* b) { return BuildSetPatternCdb(3, kSort, 0x100, 0x12345678, b); },
       {0xFC, 0x03, 0x04, 0x00, 0, 0, 0, 0, 0x56, 0x78, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      {"SortingOperationEx",
       C::kSortingOperationEx,
       D::kIn,
       [](VendorCommandBlock* b) {
         // The length 0x0809 is the last number passed but lands in bytes 8 and 9, ahead of p5 =
         // 0x0A0B in bytes 10 and 11.
         return BuildSortingOperationExCdb(7, kSort, 0x01, 0x02, 0x03, 0x0405, 0x0A0B, 0x0809, b);
       },
       {0xFC, 0x07, 0x05, 0x01, 0x04, 0x05, 0x03, 0x02, 0x08, 0x09, 0x0A, 0x0B, 0x53, 0x4F, 0x52,
        0x54}},
      {"GetResult",
       C::kGetResult,
       D::kIn,
       [](VendorCommandBlock* b) { return BuildGetResultCdb(8, kSort, 0x9C, 0x200, b); },
       {0xFC, 0x08, 0x06, 0, 0, 0, 0, 0, 0x02, 0x00, 0x9C, 0, 0x53, 0x4F, 0x52, 0x54}},
      {"CheckReady",
       C::kCheckReady,
       D::kIn,
       [](VendorCommandBlock* b) { return BuildCheckReadyCdb(9, kSort, b); },
       {0xFC, 0x09, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      {"ReadRetrySimulation",
       C::kReadRetrySimulation,
       D::kNone,
       [](VendorCommandBlock* b) { return BuildReadRetrySimulationCdb(10, kSort, b); },
       {0xFC, 0x0A, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
      {"FullReadOperation",
       C::kFullReadOperation,
       D::kIn,
       [](VendorCommandBlock* b) {
         // p2 = 0x32 is expected in byte 10, behind the three two-byte values, and not next to p1.
         return BuildFullReadOperationCdb(11, kSort, 0x31, 0x32, 0x3334, 0x3536, 0x3738, b);
       },
       {0xFC, 0x0B, 0x09, 0x31, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x32, 0x00, 0x53, 0x4F, 0x52,
        0x54}},
      {"ScanInitDefect",
       C::kScanInitDefect,
       D::kIn,
       [](VendorCommandBlock* b) {
         // The arguments count upwards and so do bytes 3 to 11, from 0x41 to 0x49, because this
         // layout keeps the argument order without a gap.
         return BuildScanInitDefectCdb(12, kSort, 0x41, 0x4243, 0x4445, 0x4647, 0x48, 0x49, b);
       },
       {0xFC, 0x0C, 0x0A, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x53, 0x4F, 0x52,
        0x54}},
      {"SetBadColumn",
       C::kSetBadColumn,
       D::kOut,
       [](VendorCommandBlock* b) {
         // Byte 3 expects p2 = 0x52, while p1 = 0x51 goes to byte 10, so a table written in
         // argument order would fail.
         return BuildSetBadColumnCdb(13, kSort, 0x51, 0x52, 0x53, 0x5455, b);
       },
       {0xFC, 0x0D, 0x0B, 0x52, 0, 0, 0, 0, 0x54, 0x55, 0x51, 0x53, 0x53, 0x4F, 0x52, 0x54}},
      {"GetBadColumn",
       C::kGetBadColumn,
       D::kIn,
       [](VendorCommandBlock* b) { return BuildGetBadColumnCdb(14, kSort, 0x61, 0x62, 0x6364, b); },
       {0xFC, 0x0E, 0x0C, 0, 0, 0, 0, 0, 0x63, 0x64, 0x61, 0x62, 0x53, 0x4F, 0x52, 0x54}},
      {"SetTable",
       C::kSetTable,
       D::kOut,
       [](VendorCommandBlock* b) {
         return BuildSetTableCdb(15, kSort, 0x71, 0x72, 0x7374, 0x7576, b);
       },
       {0xFC, 0x0F, 0x0D, 0x71, 0, 0, 0x73, 0x74, 0x75, 0x76, 0, 0x72, 0x53, 0x4F, 0x52, 0x54}},
      {"SortingOperationBadColumn",
       C::kSortingOperationBadColumn,
       D::kIn,
       [](VendorCommandBlock* b) {
         // p4 = 0x8586 straddles bytes 7 and 8, and p6 = 0x89 is expected in byte 9, before p5.
         return BuildSortingOperationBadColumnCdb(16, kSort, 0x81, 0x82, 0x8384, 0x8586, 0x8788,
                                                  0x89, b);
       },
       {0xFC, 0x10, 0x0E, 0x81, 0x83, 0x84, 0x82, 0x85, 0x86, 0x89, 0x87, 0x88, 0x53, 0x4F, 0x52,
        0x54}},
      {"SortingInternalCBOperation",
       C::kSortingInternalCBOperation,
       D::kIn,
       [](VendorCommandBlock* b) {
         // Differs from the Ex row in bytes 8 and 9, which carry p6 = 0x9899 here and the transfer
         // length there.
         return BuildSortingInternalCBOperationCdb(17, kSort, 0x91, 0x92, 0x93, 0x9495, 0x9697,
                                                   0x9899, b);
       },
       {0xFC, 0x11, 0x0F, 0x91, 0x94, 0x95, 0x93, 0x92, 0x98, 0x99, 0x96, 0x97, 0x53, 0x4F, 0x52,
        0x54}},
      {"GetVersion",
       C::kGetVersion,
       D::kIn,
       [](VendorCommandBlock* b) { return BuildGetVersionCdb(18, kSort, b); },
       {0xFC, 0x12, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x4F, 0x52, 0x54}},
  };
}

// Holds no state; it exists to give the TEST_P cases below their parameter.
class SortCdbTest : public ::testing::TestWithParam<CdbCase> {};

TEST_P(SortCdbTest, BuildsTheExactBlock) {
  const CdbCase& c = GetParam();
  VendorCommandBlock block;
  block.fill(0xEE);  // every byte, named or not, must be written
  // Stops the test at a refusal, since comparing a block that is still all 0xEE would only add
  // noise.
  ASSERT_TRUE(c.build(&block));
  EXPECT_EQ(block, c.expected);
}

TEST_P(SortCdbTest, TraitsMatchTheBlock) {
  const CdbCase& c = GetParam();
  SortCommandTraits traits = TraitsOf(c.command);
  // Ties the traits table to the literal byte in the expected block, so a wrong code cannot agree
  // with itself.
  EXPECT_EQ(static_cast<uint8_t>(traits.code), c.expected[2]);
  EXPECT_EQ(traits.direction, c.direction);
}

// Every row passes arguments its builder accepts, so the null output is the only ground for
// refusal.
TEST_P(SortCdbTest, NullOutputIsRefused) {
  EXPECT_FALSE(GetParam().build(nullptr));
}

INSTANTIATE_TEST_SUITE_P(AllBuilders, SortCdbTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CdbCase>& info) {
                           // Gives tests names such as
                           // AllBuilders/SortCdbTest.BuildsTheExactBlock/LedCtrl in place of a
                           // running index.
                           return info.param.name;
                         });

TEST(SortCdbTraits, OnlyTheShortRepliesHaveAFixedLength) {
  EXPECT_EQ(TraitsOf(SortCommand::kCheckReady).fixed_transfer_length, 4u);
  EXPECT_EQ(TraitsOf(SortCommand::kGetVersion).fixed_transfer_length, 4u);
  // Has the same command code as kCheckReady but no fixed length, so the length must be looked up
  // by command and not by code.
  EXPECT_EQ(TraitsOf(SortCommand::kReadRetrySimulation).fixed_transfer_length, 0u);
  EXPECT_EQ(TraitsOf(SortCommand::kGetParameter).fixed_transfer_length, 0u);
}

// A start block that reaches into byte 10's option bits would send a corrupted sorting
// operation; the builder refuses it and leaves the output alone.
TEST(SortingOperationCdb, RefusesAStartBlockThatWouldCorruptTheOptions) {
  // 0x4000 is the first value refused and would set the lower option bit in byte 10; 0x8000 would
  // set the upper one. 0xFFFFFFFF covers a value that overflows the field altogether.
  for (uint32_t p7 : {kMaxSortingStartBlock + 1, 0x8000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(p7);
    VendorCommandBlock block;
    block.fill(0xEE);
    VendorCommandBlock before = block;
    // p3 is 0, so any option bit in the block could only have come from p7.
    EXPECT_FALSE(BuildSortingOperationCdb(0, kSort, 1, 2, 0, 4, 5, 6, p7, &block));
    EXPECT_EQ(block, before);
  }
}

// The three calls share one block and the comparison comes after the last, so a write by any of
// them would show.
TEST(SortCdb, RefusesAMissingSignatureWithoutWriting) {
  VendorCommandBlock block;
  block.fill(0xEE);
  VendorCommandBlock before = block;
  EXPECT_FALSE(BuildLedCtrlCdb(0, nullptr, 1, 2, &block));
  // p7 = 7 is well within the limit, so the refusal has to come from the null signature and not
  // from the range check.
  EXPECT_FALSE(BuildSortingOperationCdb(0, nullptr, 1, 2, 0, 4, 5, 6, 7, &block));
  EXPECT_FALSE(BuildGetVersionCdb(0, nullptr, &block));
  EXPECT_EQ(block, before);
}

}  // namespace
}  // namespace sortcmd
