/*
 * Builds a serial number from a format whose letter runs stand for date parts and whose # run
 * stands for a counter. The date comes from the clock, the counter from the current serial number,
 * bounded by the last one. With the format "AB-YY-####", the current number "AB-24-0041", the last
 * "AB-24-9999" and a date in 2025, the output is "AB-25-0041" and the next number "AB-24-0042".
 */
#include "station/device/serial_number.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/clock.h"

namespace station {

namespace {

struct DateField {
  char letter;
  uint32_t short_run;  // the run each letter may have; Y also a long one
  uint32_t long_run;
  const char* short_format;
  const char* long_format;
};

constexpr std::array<DateField, 6> kDateFields = {{
    {'Y', 2, 4, "%y", "%Y"},
    {'M', 2, 2, "%m", "%m"},
    {'D', 2, 2, "%d", "%d"},
    {'H', 2, 2, "%H", "%H"},
    {'m', 2, 2, "%M", "%M"},
    {'s', 2, 2, "%S", "%S"},
}};

constexpr size_t kTimeTextSize = 80;

struct Run {
  size_t count = 0;    // occurrences in the text
  size_t longest = 0;  // longest unbroken run
  size_t first = std::string::npos;
};

// When count and longest differ, the letter occurs in several places, which is how callers detect
// a split field.
Run RunOf(const std::string& text, char letter) {
  Run run;
  size_t current = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != letter) {
      current = 0;
      continue;
    }
    if (run.first == std::string::npos) run.first = i;
    ++run.count;
    run.longest = std::max(run.longest, ++current);
  }
  return run;
}

// The counter plus one at `digits` digits, zero-padded; one digit longer when it overflows.
// False when the counter is not a decimal number.
bool Increment(std::string_view counter, std::string* result) {
  if (counter.empty() ||
      !std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::string text(counter);
  size_t i = text.size();
  while (i > 0 && text[i - 1] == '9') text[--i] = '0';
  if (i == 0) {
    text.insert(text.begin(), '1');
  } else {
    ++text[i - 1];
  }
  *result = std::move(text);
  return true;
}

}  // namespace

bool FormatSerialNumberAt(const std::string& current, const std::string& last,
                          const std::string& format, uint32_t length, const std::tm& now,
                          std::string* output, std::string* next) {
  if (output == nullptr) return false;
  // Defaults for the early exits: after a failure next still equals current, but output may hold a
  // partly filled format and must not be used.
  if (next != nullptr) *next = current;
  *output = format;
  if (format.size() != length || current.size() != length || last.size() != length) return false;
  const Run counter = RunOf(format, '#');
  if (counter.count != counter.longest) return false;

  for (const DateField& field : kDateFields) {
    const Run run = RunOf(format, field.letter);
    if (run.count == 0) continue;
    // A field letter in fixed text counts too: "M-YYMM" has three M with a longest run of two and
    // is refused.
    if (run.count != run.longest) return false;
    const char* time_format = nullptr;
    if (run.count == field.short_run) time_format = field.short_format;
    if (run.count == field.long_run) time_format = field.long_format;
    if (time_format == nullptr) return false;
    std::array<char, kTimeTextSize> text{};
    const size_t written = std::strftime(text.data(), text.size(), time_format, &now);
    if (written != run.count) return false;
    // The replacement is as long as the run, so positions found in format stay valid in output.
    output->replace(run.first, run.count, text.data(), written);
  }
  if (counter.count == 0) return true;

  const size_t p = counter.first;
  const size_t n = counter.count;
  const std::string current_counter = current.substr(p, n);
  const std::string last_counter = last.substr(p, n);
  std::string incremented;
  std::string after_last;
  // Incrementing the last counter serves only to check that it is all digits; its result is not
  // used.
  if (!Increment(current_counter, &incremented) || !Increment(last_counter, &after_last)) {
    return false;
  }
  // Equal lengths of decimal digits: the text order is the numeric order.
  if (current_counter > last_counter) return false;
  if (next != nullptr) *next = current.substr(0, p) + incremented + current.substr(p + n);
  output->replace(p, n, current_counter);
  return true;
}

bool FormatSerialNumber(const std::string& current, const std::string& last,
                        const std::string& format, uint32_t length, std::string* output,
                        std::string* next) {
  return FormatSerialNumberAt(current, last, format, length, platform::LocalNow().tm, output, next);
}

}  // namespace station
