/*
 * Turns the text of a megabytes entry into a number or into a refusal that names the field.
 */
#include "station/ui/setting_editor/page_refusal.h"

#include "station/ui/dialogs/entry_parse.h"
#include "station/ui/dialogs/megabytes.h"

namespace station::ui {

std::optional<PageRefusal> ParseMegabytes(const std::string& text, const std::string& field,
                                          unsigned long& megabytes) {
  const ParsedEntry parsed = ParseDecimalEntry(text, kMaxCapacityMegabytes);
  switch (parsed.status) {
    case EntryStatus::kOk:
      // `megabytes` is written on this path alone; a refusal leaves the caller's value.
      megabytes = parsed.value;
      return std::nullopt;
    case EntryStatus::kNotNumber:
      // Blank text gets a request for a number instead of being quoted back.
      if (text.find_first_not_of(" \t") == std::string::npos) {
        return PageRefusal{field + ": enter a number of megabytes", "Error"};
      }
      return PageRefusal{field + ": \"" + text + "\" is not a number of megabytes", "Error"};
    case EntryStatus::kOutOfRange:
      break;
  }
  // Out of range covers both ends, and the minus sign tells them apart.
  if (text.find('-') != std::string::npos) {
    return PageRefusal{field + ": the size cannot be negative", "Error"};
  }
  return PageRefusal{field + ": at most " + std::to_string(kMaxCapacityMegabytes) + " MB", "Error"};
}

}  // namespace station::ui
