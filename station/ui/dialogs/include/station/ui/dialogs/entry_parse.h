#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What an operator typed into a number or hex field of the setting dialogs, read strictly: a
// field accepts only what it can hold, so nothing wraps into an 8-bit field unseen.
namespace station::ui {

enum class EntryStatus {
  kOk,
  kNotNumber,   // empty, or anything but the digits of the field's base
  kOutOfRange,  // a number the field cannot hold (a negative one included)
};

struct ParsedEntry {
  EntryStatus status = EntryStatus::kNotNumber;
  uint32_t value = 0;
};

// One to eight hexadecimal digits (either case), spaces around them allowed; above `max` is out
// of range.
ParsedEntry ParseHexEntry(std::string_view text, uint32_t max);
// Decimal digits, spaces around them allowed; a leading '-' before digits is out of range.
ParsedEntry ParseDecimalEntry(std::string_view text, uint32_t max);

// An 8-bit field as the dialogs show it: "%02X".
std::string HexByteText(uint8_t value);

// "<caption>: enter a hexadecimal value from 00 to FF." and its decimal counterpart.
std::string HexByteRefusal(std::string_view caption);
std::string DecimalRangeRefusal(std::string_view caption, uint32_t max, std::string_view unit);

}  // namespace station::ui
