#pragma once

#include <cstdint>
#include <string>

namespace station {

// The station's user-interface language: the station-wide value the application object holds.
enum class UiLanguage : int32_t {
  kEnglish = 0,
  kTraditionalChinese = 1,
  kSimplifiedChinese = 2,
};

// Language ids of the three resource languages.
constexpr uint16_t kLanguageIdEnglish = 1033;
constexpr uint16_t kLanguageIdTraditionalChinese = 1028;
constexpr uint16_t kLanguageIdSimplifiedChinese = 2052;

// The UI language of the station's language index (0 English, 1 Traditional Chinese, 2 Simplified
// Chinese, as platform::LanguageIndexOf gives it); any other index is English.
UiLanguage UiLanguageFromIndex(uint32_t index);

// The resource language of a UI language; anything unknown is English.
uint16_t ResourceLanguageId(UiLanguage language);

// Resource ids of the station's texts.
enum StringId : uint32_t {
  IDS_SCAN = 102,
  IDS_SETTING = 103,
  IDS_FLASH_TYPE = 104,
  IDS_SORTING_MODE = 105,
  IDS_SORTING_LEVEL = 106,
  IDS_START = 107,
  IDS_EXIT = 108,
  IDS_OK = 109,
  IDS_CANCEL = 110,
  IDS_MODE = 111,
  IDS_ECC_SETTING = 112,
  IDS_CONFIG_HUB = 113,
  IDS_PASSWORD = 114,
  IDS_LOAD_SETTING = 116,
  IDS_SAVE_AS = 117,
  IDS_MANUFACTURER = 118,
  IDS_PRODUCT_STRING = 119,
  IDS_SN_START = 120,
  IDS_SN_END = 121,
  IDS_DEVICE_ID = 123,
  IDS_HIGH_LEVEL_FORMAT = 124,
  IDS_LOW_LEVEL_FORMAT = 125,
  IDS_FORCE_FLASH_ID = 127,
  IDS_CAPACITY_SETTING = 128,
  IDS_AUTO_CALCULATE = 130,
  IDS_BIN = 131,
  IDS_FIX_CAPACITY = 132,
  IDS_LED_SETTING = 133,
  IDS_IDLE_STATE = 134,
  IDS_RW_STATE = 135,
  IDS_FORMAT = 137,
  IDS_PARTITION = 144,
  IDS_OPTIMUM = 146,
  IDS_SORTING_ONLY = 150,
  IDS_PAGE = 154,
  IDS_NORMAL_SCAN = 155,
  IDS_SECTOR = 156,
  IDS_SECTOR_DEBUG = 157,
  IDS_CAPACITY = 162,
  IDS_PERFORMANCE = 163,
  IDS_MANUFACTURER_ID = 168,
  IDS_STOP = 172,
  IDS_READ_ID = 173,
  IDS_HALF_SCAN = 176,
  IDS_EDIT = 177,
  IDS_AUTODETECT = 180,
  IDS_ADVANCE = 181,
  IDS_READ_INFO = 187,
  IDS_MODIFY = 188,
  IDS_WARNING = 190,
  IDS_PASSWORD_INPUT = 191,
  IDS_NEW_PASSWORD = 192,
  IDS_CONFIRM_PASSWORD = 193,
  IDS_PASSWORD_SET = 194,
  IDS_PASSWORD_ERROR = 195,
  IDS_CHANNEL = 196,
  IDS_TIMING_MODE = 197,
  IDS_SCAN_TYPE = 198,
  IDS_ECC_TUNING = 199,
  IDS_MEMORY_SETTING = 200,
  IDS_CE = 201,
  IDS_CUSTOMER_INFO_SETTING = 202,
  IDS_CUSTOMER_INFORMATION = 203,
  IDS_SERIAL_NUMBER_SETTING = 204,
  IDS_NO_SN = 205,
  IDS_RANDOM = 206,
  IDS_FIXED = 207,
  IDS_INCREASE = 208,
  IDS_LOW_LEVEL = 209,
  IDS_NEW = 210,
  IDS_PRODUCTED = 211,
  IDS_CLEAN = 212,
  IDS_CLEAN_NEW = 213,
  IDS_REMOVABLE = 214,
  IDS_FIX = 215,
  IDS_ENCRYPTION = 216,
  IDS_FIRST_PARTITION_SETTING = 217,
  IDS_SECOND_PARTITION_SETTING = 218,
  IDS_LABEL = 219,
  IDS_ENABLE_SECOND_PARTITION = 220,
  IDS_COPY_FILE = 221,
  IDS_ISO_FILE = 222,
  IDS_WRITE_PROTECT = 223,
  IDS_CAPACITY_PERCENT = 224,
  IDS_MEDIA_MODE = 230,
  IDS_READ_PARAMETER = 231,
  IDS_SMART_CAPACITY = 232,
  IDS_MAC_INCREASE = 233,
};

// The text of a resource id in one language (UTF-8); empty when the id has no text. A language id
// without texts of its own reads English.
std::string LoadResourceString(uint32_t id, uint16_t language_id);

// The station's string table read in the one UI language of the station.
class CStringTable {
 public:
  explicit CStringTable(UiLanguage language) : language_(language) {}

  UiLanguage Language() const { return language_; }
  // The text of the resource id; empty when the id has no text.
  std::string Load(uint32_t id) const;

 private:
  UiLanguage language_;
};

}  // namespace station
