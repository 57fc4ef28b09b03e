/*
 * Turns the process's locale variables into a numeric language id, and such an id into a small
 * language index. A locale name is first reduced to lower-case language and territory, then looked
 * up in a fixed table.
 */
#include "platform/system_language.h"

#include <cstdlib>

namespace platform {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "zh_TW.UTF-8@mod" -> "zh_tw": the language and territory, lower case, '-' read as '_'.
std::string LanguageAndTerritory(std::string_view locale) {
  std::string out;
  for (char c : locale) {
    if (c == '.' || c == '@') break;
    out += c == '-' ? '_' : Lower(c);
  }
  return out;
}

}  // namespace

// The whole reduced name has to match: "zh-TW" becomes "zh_tw" and is found, while a bare "zh"
// falls through to US English.
uint16_t LanguageIdFromLocale(std::string_view locale) {
  struct Entry {
    const char* name;
    uint16_t id;
  };
  static constexpr Entry kIds[] = {
      {"zh_tw", kLanguageChineseTaiwan},    {"zh_hk", kLanguageChineseHongKong},
      {"zh_mo", kLanguageChineseMacao},     {"zh_cn", kLanguageChineseChina},
      {"zh_sg", kLanguageChineseSingapore},
  };
  const std::string name = LanguageAndTerritory(locale);
  for (const Entry& entry : kIds) {
    if (name == entry.name) return entry.id;
  }
  return kLanguageEnglishUs;
}

// Follows the POSIX order of precedence; a variable set to an empty string counts as unset.
std::string UserLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

uint16_t SystemLanguageId() {
  return LanguageIdFromLocale(UserLocaleName());
}

uint32_t LanguageIndexOf(uint16_t language_id) {
  switch (language_id) {
    case kLanguageChineseTaiwan:
    case kLanguageChineseSingapore:
    case kLanguageChineseMacao:
      return 1;
    case kLanguageChineseChina:
    case kLanguageChineseHongKong:
      return 2;
    default:
      return 0;
  }
}

}  // namespace platform
