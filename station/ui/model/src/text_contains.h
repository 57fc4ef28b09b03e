#pragma once

#include <string>

namespace station::ui {

inline bool ContainsText(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace station::ui
