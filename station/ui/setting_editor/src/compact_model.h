#pragma once

#include <string>

namespace station::ui {

// The controller models whose setting pages differ from the others' ("270" and "170"), told
// apart by the title the page was opened for.
inline bool IsCompactModel(const std::string& title) {
  return title == "270" || title == "170";
}

}  // namespace station::ui
