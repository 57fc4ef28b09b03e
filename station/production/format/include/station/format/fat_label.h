#pragma once

#include <array>
#include <cstdint>

namespace station {

// The 11 bytes a FAT volume label takes, in the boot sector and in the root directory's label
// entry alike: the first 11 characters of the text, upper case, padded with blanks.
std::array<uint8_t, 11> FatLabelName(const char* label);

// True when the text gives a label entry (not null, not empty).
bool HasFatLabel(const char* label);

}  // namespace station
