#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/api.h"

// The language of the host's user, as the station's language ids know it.
namespace platform {

// Language ids the station has texts for.
inline constexpr uint16_t kLanguageEnglishUs = 0x409;
inline constexpr uint16_t kLanguageChineseTaiwan = 0x404;
inline constexpr uint16_t kLanguageChineseHongKong = 0xC04;
inline constexpr uint16_t kLanguageChineseMacao = 0x1404;
inline constexpr uint16_t kLanguageChineseChina = 0x804;
inline constexpr uint16_t kLanguageChineseSingapore = 0x1004;

// The language id of a locale name such as "zh_TW.UTF-8" ("zh-TW", any letter case, with or without
// code set and modifier): zh_TW 0x404, zh_HK 0xC04, zh_MO 0x1404, zh_CN 0x804, zh_SG 0x1004, every
// other locale 0x409.
PLATFORM_API uint16_t LanguageIdFromLocale(std::string_view locale);

// The locale of the user's messages: the first set of LC_ALL, LC_MESSAGES and LANG; "" when none
// is.
PLATFORM_API std::string UserLocaleName();

// The language id of the user's locale (0x409 when none is set).
PLATFORM_API uint16_t SystemLanguageId();

// The station's language index of a language id: 1 for 0x404, 0x1004 and 0x1404; 2 for
// 0x804 and 0xC04; 0 (English) for every other id.
PLATFORM_API uint32_t LanguageIndexOf(uint16_t language_id);

}  // namespace platform
