/*
 * Turns UTF-16LE units into UTF-8, joining each surrogate pair into one code point before it is
 * encoded. The caller must provide two readable bytes for each unit, and a zero unit does not end
 * the text but is copied as a zero byte.
 */
#include "utf16_text.h"

#include "platform/byte_order.h"

namespace station {

namespace {

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kSurrogateEnd = 0xE000;

void AppendUtf8(std::string& text, uint32_t code_point) {
  if (code_point < 0x80) {
    text.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text.push_back(static_cast<char>(0xC0 | code_point >> 6));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
    text.push_back(static_cast<char>(0xE0 | code_point >> 12));
    text.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | code_point >> 18));
    text.push_back(static_cast<char>(0x80 | (code_point >> 12 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace

std::string Utf16LeToText(const uint8_t* bytes, size_t units) {
  std::string text;
  for (size_t i = 0; i < units; ++i) {
    uint32_t unit = platform::GetLe16(bytes + 2 * i);
    if (unit < kHighSurrogateFirst || unit >= kSurrogateEnd) {
      AppendUtf8(text, unit);
      continue;
    }
    // After the last unit, 0 stands in for the next one; it is no low surrogate, so a high one at
    // the end becomes '?'.
    uint32_t next = i + 1 < units ? platform::GetLe16(bytes + 2 * (i + 1)) : 0;
    if (unit < kLowSurrogateFirst && next >= kLowSurrogateFirst && next < kSurrogateEnd) {
      // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(text,
                 0x10000 + ((unit - kHighSurrogateFirst) << 10) + (next - kLowSurrogateFirst));
      // Skips the low half, which would otherwise add a '?' of its own.
      ++i;
      continue;
    }
    text.push_back('?');
  }
  return text;
}

}  // namespace station
