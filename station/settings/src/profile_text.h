#pragma once

#include <string>

namespace station {

// The value to write for a text so that the profile read gives the text back as it was: the read
// trims blanks and removes one pair of enclosing quotes, so a text it would change goes out inside
// one pair of double quotes. Any other text goes out as it stands.
inline std::string ProfileTextForWrite(const std::string& text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
  };
  if (text.empty()) return text;
  bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
                text.back() == text.front();
  if (blank(text.front()) || blank(text.back()) || quoted) return '"' + text + '"';
  return text;
}

}  // namespace station
