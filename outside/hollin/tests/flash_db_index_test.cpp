// The part sections of the database file and the longest-prefix lookup, shared by both readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hollin/flash_db_index.h"

namespace {

using hollin::FlashDbIndex;
using hollin::FlashDbSection;
using hollin::ParseFlashDbSections;

// Joins name and ID into one text per section, so a whole parse result compares as a list and a
// failure prints readably.
std::vector<std::string> Listed(const std::string& text) {
  std::vector<std::string> listed;
  for (const FlashDbSection& section : ParseFlashDbSections(text)) {
    listed.push_back(section.name + " | " + section.id);
  }
  return listed;
}

// Each text is parsed from scratch, and an empty list means that no line of it counts as a part
// header.
TEST(FlashDbSections, WhichLinesArePartHeaders) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> listed;
  };
  // The parser looks at one line at a time and accepts it only if its first non-blank character is
  // '['. That is why "Text=[A-B]" and ";[C-44]" are passed over. In "[E-66] ; [F-77]" the name
  // reaches to the last bracket and the ID starts after the last dash, which gives 77.
  const Case cases[] = {
      {"a plain header", "[TH64M2-98DE]\n", {"TH64M2-98DE | 98DE"}},
      {"a name with a dash: the ID follows the last one",
       "[My-Part-2C44]\n",
       {"My-Part-2C44 | 2C44"}},
      {"a section without a dash is no part", "[General]\nVersion=1\n", {}},
      {"nothing after the last dash", "[Broken-]\n", {}},
      {"a value that looks like a header is a value",
       "[A-11]\nText=[A-B]\nNote = [x-22]\n",
       {"A-11 | 11"}},
      {"blanks before the bracket and around the name", "  \t[ Q-33 ]  \r\n", {"Q-33 | 33"}},
      {"a comment line", ";[C-44]\n", {}},
      {"no closing bracket", "[D-55\n", {}},
      {"the name runs to the last bracket", "[E-66] ; [F-77]\n", {"E-66] ; [F-77 | 77"}},
      {"a second header with a known ID is left out",
       "[A-11]\n[B-11]\n[C-12]\n",
       {"A-11 | 11", "C-12 | 12"}},
      {"CRLF, LF and a last line without an end",
       "[A-11]\r\n[B-22]\n[C-33]",
       {"A-11 | 11", "B-22 | 22", "C-33 | 33"}},
      {"a byte-order mark", "\xEF\xBB\xBF[A-11]\n", {"A-11 | 11"}},
      {"a line far longer than 511 characters is read whole",
       "[" + std::string(600, 'N') + "-99]\n",
       {std::string(600, 'N') + "-99 | 99"}},
      {"an empty file", "", {}},
      {"a zero byte in the name", std::string("[A\0B-11]\n[C-1\0]\n[D-22]\n", 20), {"D-22 | 22"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.listed, Listed(c.text)) << c.name;
}

// The parser drops Second-98DE98 because its ID repeats that of First, so the index never holds
// it. Sections of equal length in the index therefore have different IDs, such as AB01 and AB02,
// and at most one of them can prefix a given flash ID.
TEST(FlashDbIndex, LongestPrefixFirstAndFileOrderAmongEqualLengths) {
  FlashDbIndex index(ParseFlashDbSections(
      "[Short-98DE]\n[Long-98DE9892]\n[First-98DE98]\n[Second-98DE98]\n[Tie1-AB01]\n"
      "[Tie2-AB02]\n"));
  struct Case {
    const char* id;
    const char* name;  // null: none
  };
  // 98DE98AA misses the eight-character 98DE9892 and falls to 98DE98, and 98DE8493 falls further
  // to 98DE. "98D" and the empty text are shorter than every section ID.
  const Case cases[] = {
      {"98DE98927656", "Long-98DE9892"}, {"98DE8493", "Short-98DE"}, {"98DE98AA", "First-98DE98"},
      {"AB02FF", "Tie2-AB02"},           {"98D", nullptr},           {"", nullptr},
  };
  for (const Case& c : cases) {
    const FlashDbSection* found = index.FindByFlashId(c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(nullptr, found) << c.id;
    } else {
      ASSERT_NE(nullptr, found) << c.id;
      EXPECT_EQ(c.name, found->name) << c.id;
    }
  }
}

// Keeps apart a missing item, which has no value, and a present item without digits, which reads
// as 0.
TEST(FlashDbListItem, ItemsOfACommaList) {
  struct Case {
    const char* list;
    int n;
    std::optional<int64_t> value;
  };
  // Digits are read until the first other character, so "12abc" gives 12 and "0x10" gives 0. In
  // "5," the comma opens a second, empty item, which counts as present.
  const Case cases[] = {
      {"3,17,5", 2, 17},
      {"3,17,5", 1, 3},
      {"3,17,5", 3, 5},
      {"3,17,5", 4, std::nullopt},
      {"3,17,5", 0, std::nullopt},
      {"", 1, std::nullopt},
      {" 7 , -2,+9", 2, -2},
      {" 7 , -2,+9", 3, 9},
      {"1,,3", 2, 0},
      {"12abc,4", 1, 12},
      {"0x10", 1, 0},
      {"5,", 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, hollin::FlashDbListItem(c.list, c.n)) << c.list << " item " << c.n;
  }
}

// Cuts at the same dash as the parser does, so name and ID together cover the header; a name
// without a dash gives an empty text.
TEST(FlashDbPartName, TextBeforeTheLastDash) {
  EXPECT_EQ("My-Part", hollin::FlashDbPartName("My-Part-2C44"));
  EXPECT_EQ("TH64M2", hollin::FlashDbPartName("TH64M2-98DE"));
  EXPECT_EQ("", hollin::FlashDbPartName("General"));
}

}  // namespace
