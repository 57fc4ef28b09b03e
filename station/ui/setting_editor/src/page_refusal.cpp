#include "station/ui/setting_editor/page_refusal.h"

#include <cctype>

#include "station/ui/dialogs/megabytes.h"

namespace station::ui {

std::optional<PageRefusal> ParseMegabytes(const std::string& text, const std::string& field,
                                          unsigned long& megabytes) {
  if (const std::optional<uint32_t> value = ParseMegabytes(text)) {
    megabytes = *value;
    return std::nullopt;
  }
  // Refused: say why.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return PageRefusal{field + ": enter a number of megabytes", "Error"};
  if (text.find('-') != std::string::npos) {
    return PageRefusal{field + ": the size cannot be negative", "Error"};
  }
  const size_t last = text.find_last_not_of(" \t");
  for (size_t i = first; i <= last; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      return PageRefusal{field + ": \"" + text + "\" is not a number of megabytes", "Error"};
    }
  }
  return PageRefusal{field + ": at most " + std::to_string(kMaxCapacityMegabytes) + " MB", "Error"};
}

}  // namespace station::ui
