#include "station/ui/setting_editor/page_refusal.h"

#include <cctype>

namespace station::ui {

std::optional<PageRefusal> ParseMegabytes(const std::string& text, const std::string& field,
                                          unsigned long& megabytes) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (begin == end) return PageRefusal{field + ": enter a number of megabytes", "Error"};
  unsigned long value = 0;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c == '-') return PageRefusal{field + ": the size cannot be negative", "Error"};
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return PageRefusal{field + ": \"" + text + "\" is not a number of megabytes", "Error"};
    }
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > kMaxCapacityMegabytes) {
      return PageRefusal{field + ": at most 2097151 MB", "Error"};
    }
  }
  megabytes = value;
  return std::nullopt;
}

}  // namespace station::ui
