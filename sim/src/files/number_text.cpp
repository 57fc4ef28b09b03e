/*
 * Converts between text and the numbers, yes/no values, byte arrays and lists it stands for. A
 * number, yes/no value or ID that does not parse in full gives nullopt, never a partial value. The
 * four-byte form builds on the rest: SplitList cuts and trims the items, then ParseUnsigned reads
 * each one. No state is kept between calls.
 */
#include "number_text.h"

#include <charconv>

namespace sim {

namespace {

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  // Blank text has to leave here, as substr throws when it starts at npos.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<uint32_t> ParseUnsigned(std::string_view text, uint32_t max) {
  int base = 10;
  // A bare "0x" is too short for this, so it is read as decimal, stops at the "x" and fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit without an error: "12a" gives 12, and
  // only the end check refuses it.
  if (error != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"yes", "true", "on", "1"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"no", "false", "off", "0"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

std::optional<std::array<uint8_t, 4>> ParseFourBytes(std::string_view text) {
  std::vector<std::string> items = SplitList(text);
  // An empty item counts too: "1,2,3,4," has five items and is refused.
  if (items.size() != 4) return std::nullopt;
  std::array<uint8_t, 4> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::optional<uint32_t> value = ParseUnsigned(items[i], 0xFF);
    if (!value) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(*value);
  }
  return bytes;
}

std::string FormatHexByte(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::optional<std::vector<uint8_t>> ParseHexId(std::string_view text, size_t max) {
  text = Trim(text);
  if (text == "none") return std::vector<uint8_t>();
  if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > max) return std::nullopt;
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A pair such as "9G" parses as 9 but ends one character early, which the end check catches.
    auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
    if (error != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
  }
  return bytes;
}

std::string FormatHexId(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "none";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

std::string FormatFourBytes(const std::array<uint8_t, 4>& bytes) {
  std::string out;
  for (uint8_t byte : bytes) {
    if (!out.empty()) out += ',';
    out += FormatHexByte(byte);
  }
  return out;
}

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  if (Trim(text).empty()) return items;
  while (true) {
    size_t comma = text.find(',');
    // Without a comma the count is npos, so substr takes all the text that is left.
    items.emplace_back(Trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

std::string JoinList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

}  // namespace sim
