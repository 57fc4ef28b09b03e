#include "station/ui/dialogs/megabytes.h"

#include <cctype>

namespace station::ui {

std::optional<uint32_t> ParseMegabytes(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(" \t");
  uint64_t value = 0;
  for (size_t i = first; i <= last; ++i) {
    const char c = text[i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kMaxCapacityMegabytes) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string MegabytesText(int32_t sectors) {
  return std::to_string(static_cast<uint32_t>(sectors) / kSectorsPerMegabyte);
}

int32_t SectorsOf(uint32_t megabytes) {
  return static_cast<int32_t>(megabytes * kSectorsPerMegabyte);
}

}  // namespace station::ui
