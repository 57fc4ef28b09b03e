#include "station/texts/mp_error_code.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace station::texts {
namespace {

constexpr const char* kCallerText = "caller's text";

struct ErrorCase {
  uint32_t code;
  const char* text;  // what *text holds after the call (it starts as kCallerText)
  bool result;
  uint32_t display_number;
};

TEST(ErrorTextTest, TextResultAndDisplayNumberOfEachKindOfCode) {
  const ErrorCase cases[] = {
      // Production steps: the format step carries group 4 and still shows 2000.
      {MP_ERR_FORMAT, "Format fail!", true, 2000},
      {MP_ERR_COPY_TEST, "Copy test fail!", true, 2001},
      {MP_ERR_ECC_TABLE, "Get ECC Table Fail!", true, 2009},
      {0x1000000A, kProductionStepNotDefined, false, 2010},
      {0x10010001, kProductionStepNotDefined, false, 2001},
      // Device-library errors with an index: all show 3000.
      {0x20010000, "Firmware file not found", true, 3000},
      {0x20060000, "Invalid parameter", true, 3000},
      {0x202B0000, "RAID not support", true, 3000},
      {0x302B0000, "RAID not support", true, 3000},  // bit 29 decides before bit 28
      // An index past the table: the text stays as passed, and the code is not explained.
      {0x202C0000, kCallerText, false, 3000},
      {0x2FFF0000, kCallerText, false, 3000},
      // Sorting group.
      {0x20004001, "sorting event function fail", true, 1001},
      {0x20004016, "Sorting user stop", true, 1022},
      {0x20004017, kSortingNotDefined, false, 1023},
      {0x20004019, kSortingNotDefined, false, 1025},
      // The sorting engine's own codes share their display numbers with preformat texts.
      {0x2000401A, "sorting read defect table fail", true, 1026},
      {0x20004022, "sorting no vendor defect table", true, 1034},
      {0x20004023, kSortingNotDefined, false, 1035},
      {0x20004000, kSortingNotDefined, false, 1000},
      // Preformat group (index 1024 and up, any group but 4).
      {0x20000401, "PF error allocate memory", true, 1025},
      {0x20000414, "PF error retrun capacity", true, 1044},
      {0x20000400, kPreformatNotDefined, false, 1024},
      {0x20000415, "PF error step not available", true, 1045},
      {0x20001415, "PF error step not available", true, 1045},  // as the device library sends it
      {0x20000416, kPreformatNotDefined, false, 1046},
      // Module group.
      {0x20000001, "INQU invalid bus selector", true, 1},
      {0x20000005, "INQU inquiry fail", true, 5},
      {0x20000054, "PINF erase block error", true, 84},
      {0x20000055, kModuleNotDefined, false, 85},
      {0x2000005B, kModuleNotDefined, false, 91},
      {0x2000005C, "TEPF invalid bus selector", true, 92},
      {0x20000089, "Get GROUP A fail", true, 137},
      {0x2000108A, "Build read retry table fail", true, 138},
      {0x2000008B, kModuleNotDefined, false, 139},
      {0x2000F0D1, "Die interleave geometry not supported", true, 209},
      {0x2000F0F0, "Operation not available in this build", true, 240},
      {0x2000F0F1, "System block page overflow", true, 241},
      {0x2000F0F2, kModuleNotDefined, false, 242},
      {0x20000000, kModuleNotDefined, false, 0},
      {0x20001002, "INQU invalid function selector", true, 2},  // group 1 reads as the module group
      // Neither bit: no error of the run.
      {0x00000000, kCallerText, true, 4000},
      {0x00000123, kCallerText, true, 4291},
      {0x40010000, kCallerText, true, 4000},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "code 0x" << c.code);
    std::string text = kCallerText;
    EXPECT_EQ(ErrorText(c.code, &text), c.result);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(ErrorDisplayNumber(c.code), c.display_number);
  }
}

TEST(ErrorTextTest, NullReceiverIsRefused) {
  EXPECT_FALSE(ErrorText(MP_ERR_FORMAT, nullptr));
}

TEST(ErrorTextTest, CategoryBaseByBits) {
  EXPECT_EQ(ErrorCategoryBase(0x20010000), kDisplayBaseLibraryIndex);
  EXPECT_EQ(ErrorCategoryBase(0x20004016), kDisplayBaseSorting);
  EXPECT_EQ(ErrorCategoryBase(0x20000401), kDisplayBaseModule);
  EXPECT_EQ(ErrorCategoryBase(0x20000005), kDisplayBaseModule);
  EXPECT_EQ(ErrorCategoryBase(MP_ERR_FORMAT), kDisplayBaseProductionStep);
  EXPECT_EQ(ErrorCategoryBase(0x10000009), kDisplayBaseProductionStep);
  EXPECT_EQ(ErrorCategoryBase(0x30010000), kDisplayBaseLibraryIndex);
  EXPECT_EQ(ErrorCategoryBase(0), kDisplayBaseOther);
  EXPECT_EQ(ErrorCategoryBase(0x80004000), kDisplayBaseOther);
}

// Every listed code gives its own text back through ErrorText, and each group has the size the
// device library's codes have; display numbers are distinct except the index errors' shared 3000
// and the sorting engine's own codes from 26 on, which show the preformat texts' numbers.
TEST(ErrorTextTest, EveryListedCodeGivesItsText) {
  std::map<uint32_t, uint32_t> per_base;
  std::set<uint32_t> display_numbers;
  std::set<uint32_t> shared;
  for (const ErrorTextEntry& entry : ErrorTextList()) {
    SCOPED_TRACE(::testing::Message() << std::hex << "code 0x" << entry.code);
    std::string text;
    EXPECT_TRUE(ErrorText(entry.code, &text));
    EXPECT_EQ(text, entry.text);
    const uint32_t number = ErrorDisplayNumber(entry.code);
    ++per_base[ErrorCategoryBase(entry.code)];
    if (ErrorCategoryBase(entry.code) == kDisplayBaseSorting && (entry.code & 0xFFF) >= 26) {
      shared.insert(number);
    } else if (number != kDisplayBaseLibraryIndex) {
      EXPECT_TRUE(display_numbers.insert(number).second) << "display number " << number;
    }
  }
  EXPECT_EQ(shared, (std::set<uint32_t>{1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034}));
  for (uint32_t number : shared) EXPECT_EQ(display_numbers.count(number), 1u) << number;
  EXPECT_EQ(per_base[kDisplayBaseProductionStep], 10u);
  EXPECT_EQ(per_base[kDisplayBaseLibraryIndex], 43u);
  EXPECT_EQ(per_base[kDisplayBaseSorting], 22u + 9u);
  EXPECT_EQ(per_base[kDisplayBaseModule], 21u + 134u);  // preformat and module groups
}

}  // namespace
}  // namespace station::texts
