#pragma once

#include <cstdint>

// The viewer's own string table: the texts its window puts on the scan and read buttons and the
// report's group, in English and in Simplified Chinese.
namespace viewer::window {

enum class QuilletLanguage { kEnglish, kSimplifiedChinese };

inline constexpr uint32_t kStringScan = 1;
inline constexpr uint32_t kStringRead = 2;
inline constexpr uint32_t kStringGroup = 3;

// The text (UTF-8) of a string id in the language; "" for an id the table does not hold.
const char* QuilletString(uint32_t id, QuilletLanguage language);

// The table a user interface in this language id (0x409, 0x804, ...) gets: Simplified Chinese
// for the Simplified Chinese locales, English for every other.
QuilletLanguage QuilletLanguageOf(uint16_t language_id);

}  // namespace viewer::window
