/*
 * Converts between the whole megabytes of an entry field and signed 32-bit sector counts, rounding
 * down to a full megabyte when showing.
 */
#include "station/ui/dialogs/megabytes.h"

#include "station/ui/dialogs/entry_parse.h"

namespace station::ui {

std::optional<uint32_t> ParseMegabytes(const std::string& text) {
  const ParsedEntry parsed = ParseDecimalEntry(text, kMaxCapacityMegabytes);
  if (parsed.status != EntryStatus::kOk) return std::nullopt;
  return parsed.value;
}

std::string MegabytesText(int32_t sectors) {
  // The cast makes a count with its top bit set read as a large positive number.
  return std::to_string(static_cast<uint32_t>(sectors) / kSectorsPerMegabyte);
}

int32_t SectorsOf(uint32_t megabytes) {
  return static_cast<int32_t>(megabytes * kSectorsPerMegabyte);
}

}  // namespace station::ui
