/*
 * Checks the functions that turn setting codes into display texts against tables of expected
 * strings. Texts that depend on the language are run through a CStringTable built for each of
 * three languages, while the fixed texts are called through plain function pointers with no table.
 * In both, the position of a string in its list is the code passed in, and codes just outside a
 * list must give "N/A". The last tests follow a user's language id to a station language and on to
 * a resource id, with English as the fallback.
 */
#include "station/settings/setting_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_language.h"

namespace station {
namespace {

// The index in a list is the code under test, so reordering or inserting an entry changes what is
// expected of the codes after it.
struct LanguageTexts {
  UiLanguage language;
  // Texts of codes 0.. of each list, in this language.
  std::vector<std::string> scan_types;
  std::vector<std::string> format_levels;
  // Prefix only; the test appends the level digit.
  std::string low_level;
  std::vector<std::string> optimum;
};

const std::vector<LanguageTexts>& AllLanguages() {
  static const std::vector<LanguageTexts> languages = {
      {UiLanguage::kEnglish,
       {"Half Scan", "Normal Scan", "Page", "Sector", "Sector(Debug)"},
       {"Producted", "New", "Clean", "Clean+New"},
       "Low level",
       {"Capacity", "Performance"}},
      {UiLanguage::kTraditionalChinese,
       {"半掃描", "一般掃描", "頁面", "磁區", "磁區(除錯)"},
       {"已量產", "新品", "清除", "清除+新品"},
       "低階",
       {"容量", "效能"}},
      {UiLanguage::kSimplifiedChinese,
       {"半扫描", "常规扫描", "页面", "扇区", "扇区(调试)"},
       {"已量产", "新品", "清除", "清除+新品"},
       "低级",
       {"容量", "性能"}},
  };
  return languages;
}

TEST(SettingTextsTest, ResourceTextsFollowTheLanguage) {
  for (const LanguageTexts& lang : AllLanguages()) {
    CStringTable strings(lang.language);
    const int id = static_cast<int>(lang.language);
    for (size_t code = 0; code < lang.scan_types.size(); ++code) {
      EXPECT_EQ(ScanTypeText(static_cast<int32_t>(code), strings), lang.scan_types[code]) << id;
    }
    for (size_t value = 0; value < lang.format_levels.size(); ++value) {
      EXPECT_EQ(FormatLevelText(static_cast<int32_t>(value), false, strings),
                lang.format_levels[value])
          << id;
    }
    // With the flag true, values 0 to 4 are valid and shown counting from 1: value 0 expects "Low
    // level1" and value 4 expects "Low level5". With the flag false, 4 is already out of range.
    for (int32_t value = 0; value <= 4; ++value) {
      EXPECT_EQ(FormatLevelText(value, true, strings),
                lang.low_level + static_cast<char>('1' + value))
          << id;
    }
    for (size_t value = 0; value < lang.optimum.size(); ++value) {
      EXPECT_EQ(OptimumText(static_cast<int32_t>(value), strings), lang.optimum[value]) << id;
    }
    // Codes without a text are "N/A" in every language.
    for (int32_t code : {-1, 5, 0x12}) EXPECT_EQ(ScanTypeText(code, strings), "N/A") << id;
    for (int32_t value : {-1, 4}) EXPECT_EQ(FormatLevelText(value, false, strings), "N/A");
    for (int32_t value : {-1, 5}) EXPECT_EQ(FormatLevelText(value, true, strings), "N/A");
    for (int32_t value : {-1, 2}) EXPECT_EQ(OptimumText(value, strings), "N/A");
  }
}

// The scan type is what remains above the low four bits: 0x12 gives 1, 0x0F gives 0 and 0x4A gives
// 4. 0x50 gives 5, one past the last text, and a negative mode must not land on a valid type.
TEST(SettingTextsTest, ScanTypeComesFromTheHighBitsOfSortingMode) {
  CStringTable strings(UiLanguage::kEnglish);
  EXPECT_EQ(ScanTypeText(ScanTypeOfSortingMode(0x12), strings), "Normal Scan");
  EXPECT_EQ(ScanTypeText(ScanTypeOfSortingMode(0x0F), strings), "Half Scan");
  EXPECT_EQ(ScanTypeText(ScanTypeOfSortingMode(0x4A), strings), "Sector(Debug)");
  EXPECT_EQ(ScanTypeText(ScanTypeOfSortingMode(0x50), strings), "N/A");
  EXPECT_EQ(ScanTypeText(ScanTypeOfSortingMode(-1), strings), "N/A");
}

TEST(SettingTextsTest, FixedTextsAreTheSameInEveryLanguage) {
  struct Case {
    std::string (*text)(int32_t);
    std::vector<std::string> texts;
  };
  // Trailing blanks are part of the expected text: "0 - 4mA " is padded to the eight characters of
  // "2 - 12mA".
  const std::vector<Case> cases = {
      {DrivingCurrentText, {"0 - 4mA ", "1 - 8mA ", "2 - 12mA", "3 - 16mA"}},
      {DriveStrengthText,
       {"Normal", "Under Drive 1", "Under Drive 2", "Over Drive 1", "Over Drive 2"}},
      {LevelText, {"Default", "Low 1", "Low 2", "Low 3", "High 1", "High 2", "High 3"}},
  };
  for (const Case& c : cases) {
    for (size_t code = 0; code < c.texts.size(); ++code) {
      EXPECT_EQ(c.text(static_cast<int32_t>(code)), c.texts[code]);
    }
    // The list size is the first code past the end, for example 4 for DrivingCurrentText.
    EXPECT_EQ(c.text(static_cast<int32_t>(c.texts.size())), "N/A");
    EXPECT_EQ(c.text(-1), "N/A");
  }
}

TEST(SettingTextsTest, FormatSummaryOfEveryPair) {
  // States the rule a second time, apart from the tested function; pairs that match no line fall
  // through to "N/A".
  auto expected = [](int first, int second) -> std::string {
    if (first == 0 && (second == 2 || second == 4)) return "G";
    if (first == 0 && second == 1) return "A";
    if (first == 1 && (second == 1 || second == 2 || second == 4)) return "P";
    if (first == 2 && second == 1) return "S1";
    if (first == 2 && second == 2) return "S2";
    if (first == 2 && second == 4) return "S4";
    return "N/A";
  };
  // The counters are int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      // ASSERT stops at the first wrong pair instead of reporting up to 65,536 failures.
      ASSERT_EQ(FormatSummaryText(static_cast<uint8_t>(first), static_cast<uint8_t>(second)),
                expected(first, second))
          << first << "," << second;
    }
  }
  // Literal expectations that don't go through the lambda, so a mistake shared by it and the
  // function can still show here.
  EXPECT_EQ(FormatSummaryText(1, 3), "N/A");
  EXPECT_EQ(FormatSummaryText(0, 4), "G");
}

TEST(StringTableTest, StationLanguageOfTheUsersLanguageId) {
  struct Case {
    uint16_t language_id;
    uint16_t resource_id;
  };
  // The ids ending in 04 have the same primary language in their low ten bits, so the sublanguage
  // bits above decide between 1028 and 2052. 0x411 has another primary language and falls back to
  // 1033.
  const std::vector<Case> cases = {
      {0x404, 1028}, {0x1004, 1028}, {0x1404, 1028}, {0x804, 2052},
      {0xC04, 2052}, {0x409, 1033},  {0x411, 1033},
  };
  for (const Case& c : cases) {
    UiLanguage language = UiLanguageFromIndex(platform::LanguageIndexOf(c.language_id));
    EXPECT_EQ(ResourceLanguageId(language), c.resource_id) << std::hex << c.language_id;
  }
  EXPECT_EQ(UiLanguageFromIndex(3), UiLanguage::kEnglish);
}

TEST(StringTableTest, LanguagesAndUnknownIds) {
  EXPECT_EQ(ResourceLanguageId(UiLanguage::kEnglish), 1033);
  EXPECT_EQ(ResourceLanguageId(UiLanguage::kTraditionalChinese), 1028);
  EXPECT_EQ(ResourceLanguageId(UiLanguage::kSimplifiedChinese), 2052);
  // The cast makes a value outside the three languages used here, which must be treated as
  // English.
  EXPECT_EQ(ResourceLanguageId(static_cast<UiLanguage>(9)), 1033);
  EXPECT_EQ(LoadResourceString(IDS_HALF_SCAN, 1028), "半掃描");
  EXPECT_EQ(LoadResourceString(IDS_HALF_SCAN, 0x0411), "Half Scan");
  // An unknown string id gives an empty text, not an error.
  EXPECT_EQ(LoadResourceString(1, 1033), "");
  EXPECT_EQ(CStringTable(UiLanguage::kSimplifiedChinese).Load(IDS_PERFORMANCE), "性能");
}

}  // namespace
}  // namespace station
