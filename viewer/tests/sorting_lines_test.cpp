/*
 * Checks how a raw sorting page becomes printed lines. SortingRecordOfPage picks the fields out of
 * the page, and FormatSortingInfo appends them as text to the caller's string. The second test
 * alters the same sample page to reach the fallbacks.
 */
#include "viewer/sorting_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace viewer {
namespace {

// Byte order is mixed: the block counts are high byte first (0x03E8 = 1000), but the year at 275
// is low byte first (0x07E8 = 2024). The version at 269 is stored last part first and prints as
// hex, so 0x18 shows as 18, not 24.
std::array<uint8_t, 4096> SortedPage() {
  std::array<uint8_t, 4096> page{};
  page[0] = 'I';
  page[1] = 'D';
  page[2] = 'B';
  page[3] = 'T';
  page[12] = 0x03;  // good 1000
  page[13] = 0xE8;
  page[14] = 0x00;  // bad 24
  page[15] = 0x18;
  page[23] = 40;
  page[26] = 0x80;
  page[27] = 5;
  page[28] = 1;
  page[30] = 10;
  page[269] = 0x18;
  page[270] = 0x00;
  page[271] = 0x00;
  page[272] = 0x01;
  page[273] = 6;
  page[274] = 5;
  page[275] = 0xE8;
  page[276] = 0x07;
  return page;
}

TEST(SortingLinesTest, PrintsTheRecordByteForByte) {
  const auto page = SortedPage();
  const SortingDataInfo record = SortingRecordOfPage(page.data());
  // Text already present must survive, since the formatter appends.
  std::string text = "before\r\n";
  FormatSortingInfo(&record, &text);
  EXPECT_EQ(text,
            "before\r\n"
            "Sorting Version\t\t: V1.0.0.18\r\n"
            "Sorting Level\t\t: Quick Sorting\r\n"
            "Sorting Mode\t\t: Block\r\n"
            "Sorting Pattern\t\t: Random3\r\n"
            "Sorting DDR Mode\t\t: YES\r\n"
            "Bad Block\t\t\t: 24\r\n"
            "Good Block\t\t: 1000\r\n"
            "ECC Setting\t\t: 40\r\n"
            "Sorting Date\t\t: 2024/05/06 \r\n");
}

TEST(SortingLinesTest, ValuesOutsideTheTablesPrintNull) {
  auto page = SortedPage();
  page[26] = 0x7F;
  page[27] = 12;
  page[28] = 4;
  page[30] = 11;
  const SortingDataInfo record = SortingRecordOfPage(page.data());
  std::string text;
  FormatSortingInfo(&record, &text);
  EXPECT_NE(text.find("Sorting Level\t\t: (NULL)\r\n"), std::string::npos);
  EXPECT_NE(text.find("Sorting Mode\t\t: (NULL)\r\n"), std::string::npos);
  EXPECT_NE(text.find("Sorting Pattern\t\t: (NULL)\r\n"), std::string::npos);
  // DDR mode has no (NULL) form, and its NO carries a trailing space that YES lacks.
  EXPECT_NE(text.find("Sorting DDR Mode\t\t: NO \r\n"), std::string::npos);
  std::string untouched = "x";
  // A null record or a null output makes the call do nothing.
  FormatSortingInfo(nullptr, &untouched);
  FormatSortingInfo(&record, nullptr);
  EXPECT_EQ(untouched, "x");
}

}  // namespace
}  // namespace viewer
