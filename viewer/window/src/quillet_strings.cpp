/*
 * Looks up the window's texts by id in a constant table and maps a system language id to one of
 * the table's two languages.
 */
#include "viewer/window/quillet_strings.h"

#include <array>

#include "platform/system_language.h"

namespace viewer::window {

namespace {

struct StringEntry {
  uint32_t id;
  const char* english;
  const char* chinese;
};

// The two blanks after "USB" are the text's own.
constexpr std::array<StringEntry, 3> kStrings = {{
    {kStringScan, "SCAN", "扫描"},
    {kStringRead, "READ", "读取"},
    {kStringGroup, "USB  production information", "USB  量产信息"},
}};

}  // namespace

// Searches the entries in order; an unknown id gives an empty literal, not null, so the result can
// be converted to a string unchecked.
const char* QuilletString(uint32_t id, QuilletLanguage language) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) {
      return language == QuilletLanguage::kSimplifiedChinese ? entry.chinese : entry.english;
    }
  }
  return "";
}

QuilletLanguage QuilletLanguageOf(uint16_t language_id) {
  // Chinese locales other than these two, such as Taiwan's, get English.
  return language_id == platform::kLanguageChineseChina ||
                 language_id == platform::kLanguageChineseSingapore
             ? QuilletLanguage::kSimplifiedChinese
             : QuilletLanguage::kEnglish;
}

}  // namespace viewer::window
