#include "station/format/fat_label.h"

#include <cctype>
#include <cstring>

namespace station {

std::array<uint8_t, 11> FatLabelName(const char* label) {
  std::array<uint8_t, 11> name;
  name.fill(' ');
  if (label == nullptr) return name;
  for (size_t i = 0; i < name.size() && label[i] != '\0'; ++i) {
    name[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(label[i])));
  }
  return name;
}

// A name of blanks only would be an entry no file system check accepts as a label.
bool HasFatLabel(const char* label) {
  if (label == nullptr) return false;
  for (uint8_t c : FatLabelName(label)) {
    if (c != ' ') return true;
  }
  return false;
}

}  // namespace station
