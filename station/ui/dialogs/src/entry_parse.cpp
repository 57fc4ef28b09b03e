/*
 * Turns the text of a dialog entry field into a bounded unsigned number, and builds the byte text
 * and refusal sentences shown with such fields. The hexadecimal and decimal entry points differ
 * only in the base they pass to one shared parser. That parser trims blanks, reads digit by digit
 * and checks the limit last, so text that is not a number is told apart from a number that is too
 * large.
 */
#include "station/ui/dialogs/entry_parse.h"

#include <cstdio>

namespace station::ui {

namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Gives -1 for a digit the base does not have: 'A' is 10 in base 16 but is refused in base 10.
int DigitValue(char c, uint32_t base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit >= 0 && static_cast<uint32_t>(digit) < base ? digit : -1;
}

ParsedEntry ParseEntry(std::string_view text, uint32_t base, uint32_t max) {
  std::string_view digits = Trimmed(text);
  bool negative = false;
  // Only decimal takes a sign, so "-5" is a number out of range, while "-1" in hexadecimal fails
  // on the '-' as not a number.
  if (base == 10 && !digits.empty() && digits.front() == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  // Also catches a lone "-", which has nothing left once the sign is removed.
  if (digits.empty()) return {EntryStatus::kNotNumber, 0};
  uint64_t value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return {EntryStatus::kNotNumber, 0};
    // Saturate: a long entry is out of range, never a wrapped small number.
    value = value > UINT32_MAX ? value : value * base + static_cast<uint64_t>(digit);
  }
  // The sign alone refuses the entry, so "-0" is out of range too.
  if (negative || value > max) return {EntryStatus::kOutOfRange, 0};
  return {EntryStatus::kOk, static_cast<uint32_t>(value)};
}

}  // namespace

ParsedEntry ParseHexEntry(std::string_view text, uint32_t max) {
  return ParseEntry(text, 16, max);
}

ParsedEntry ParseDecimalEntry(std::string_view text, uint32_t max) {
  return ParseEntry(text, 10, max);
}

std::string HexByteText(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string HexByteRefusal(std::string_view caption) {
  return std::string(caption) + ": enter a hexadecimal value from 00 to FF.";
}

std::string DecimalRangeRefusal(std::string_view caption, uint32_t max, std::string_view unit) {
  return std::string(caption) + ": enter a number from 0 to " + std::to_string(max) + " " +
         std::string(unit) + ".";
}

}  // namespace station::ui
