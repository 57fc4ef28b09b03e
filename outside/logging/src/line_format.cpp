/*
 * Builds the text of log lines in memory, without touching a file or any shared state. FormatLine
 * adds the level and optional time prefix, and takes a row from FormatHexRow as its text.
 */
#include "line_format.h"

#include <cinttypes>
#include <cstdio>

namespace scrivel {

std::string ElapsedPrefix(uint64_t elapsed_ms) {
  const uint64_t hours = elapsed_ms / 3'600'000;
  // Whole units are cut off before the remainder: 93,784,005 ms is 1563 minutes, 1563 % 60 is 3,
  // giving [26:03:04.005].
  const auto minutes = static_cast<unsigned>(elapsed_ms / 60'000 % 60);
  const auto seconds = static_cast<unsigned>(elapsed_ms / 1'000 % 60);
  const auto millis = static_cast<unsigned>(elapsed_ms % 1'000);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "[%02" PRIu64 ":%02u:%02u.%03u] ", hours, minutes, seconds,
                millis);
  return buffer;
}

std::string FormatLine(int level, bool with_elapsed, uint64_t elapsed_ms, std::string_view text) {
  std::string line = "L" + std::to_string(level) + " ";
  if (with_elapsed) line += ElapsedPrefix(elapsed_ms);
  line += text;
  line += '\n';
  return line;
}

std::string FormatHexRow(size_t offset, const uint8_t* bytes, size_t count) {
  char head[32];
  std::snprintf(head, sizeof head, "%04zX:", offset);
  std::string row = head;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    row += ' ';
    row += kDigits[bytes[i] >> 4];
    row += kDigits[bytes[i] & 0x0F];
  }
  return row;
}

}  // namespace scrivel
