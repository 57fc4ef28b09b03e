/*
 * Turns numeric setting codes into display texts. Most functions hold a small array indexed by the
 * code and pass it to one of two helpers, which return fixed texts or load them from the string
 * table. A code outside the array gives "N/A", so callers need not check the range first. The
 * position in an array is the code, so reordering entries changes what stored settings show.
 */
#include "station/settings/setting_texts.h"

#include <iterator>

namespace station {
namespace {

constexpr const char* kNotAvailable = "N/A";

// N comes from the array itself, so adding an entry widens the accepted range without another
// change.
template <size_t N>
std::string FixedText(const char* const (&texts)[N], int32_t code) {
  if (code < 0 || static_cast<size_t>(code) >= N) return kNotAvailable;
  return texts[code];
}

template <size_t N>
std::string ResourceText(const uint32_t (&ids)[N], int32_t code, const CStringTable& strings) {
  if (code < 0 || static_cast<size_t>(code) >= N) return kNotAvailable;
  return strings.Load(ids[code]);
}

}  // namespace

int32_t ScanTypeOfSortingMode(int32_t sorting_mode) {
  // The shift is done unsigned so that no sign bits are drawn in: 0x23 gives 2, and -1 gives
  // 0x0FFFFFFF, which ScanTypeText shows as "N/A".
  return static_cast<int32_t>(static_cast<uint32_t>(sorting_mode) >> 4);
}

std::string ScanTypeText(int32_t code, const CStringTable& strings) {
  static constexpr uint32_t kIds[] = {IDS_HALF_SCAN, IDS_NORMAL_SCAN, IDS_PAGE, IDS_SECTOR,
                                      IDS_SECTOR_DEBUG};
  return ResourceText(kIds, code, strings);
}

std::string FormatLevelText(int32_t value, bool low_level, const CStringTable& strings) {
  if (low_level) {
    if (value < 0 || value > 4) return kNotAvailable;
    // Codes count from 0 and the shown level from 1, so 0 ends in '1' and 4 in '5'. The range
    // check above keeps this to one digit.
    return strings.Load(IDS_LOW_LEVEL) + static_cast<char>('1' + value);
  }
  static constexpr uint32_t kIds[] = {IDS_PRODUCTED, IDS_NEW, IDS_CLEAN, IDS_CLEAN_NEW};
  return ResourceText(kIds, value, strings);
}

std::string OptimumText(int32_t value, const CStringTable& strings) {
  static constexpr uint32_t kIds[] = {IDS_CAPACITY, IDS_PERFORMANCE};
  return ResourceText(kIds, value, strings);
}

std::string DrivingCurrentText(int32_t code) {
  // The blanks keep all four the same width in the list.
  static constexpr const char* kTexts[] = {"0 - 4mA ", "1 - 8mA ", "2 - 12mA", "3 - 16mA"};
  return FixedText(kTexts, code);
}

std::string DriveStrengthText(int32_t code) {
  static constexpr const char* kTexts[] = {"Normal", "Under Drive 1", "Under Drive 2",
                                           "Over Drive 1", "Over Drive 2"};
  return FixedText(kTexts, code);
}

std::string LevelText(int32_t code) {
  static constexpr const char* kTexts[] = {"Default", "Low 1",  "Low 2", "Low 3",
                                           "High 1",  "High 2", "High 3"};
  return FixedText(kTexts, code);
}

// The two numbers count only as a pair: 2 with 4 gives "S4", 1 with 4 gives "P", and a second
// value of 3 has no text with any first value.
std::string FormatSummaryText(uint8_t first, uint8_t second) {
  switch (first) {
    case 0:
      if (second == 2 || second == 4) return "G";
      if (second == 1) return "A";
      break;
    case 1:
      if (second == 1 || second == 2 || second == 4) return "P";
      break;
    case 2:
      if (second == 1) return "S1";
      if (second == 2) return "S2";
      if (second == 4) return "S4";
      break;
    default:
      break;
  }
  return kNotAvailable;
}

}  // namespace station
