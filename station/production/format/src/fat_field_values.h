#pragma once

#include <cstdint>

// Values both FAT layouts (FAT16 and FAT32) write.
namespace station {

// The media descriptor of a fixed disk, in the boot sector and the first entry of every FAT.
inline constexpr uint8_t kMedia = 0xF8;
// The attribute of the root directory's volume label entry.
inline constexpr uint8_t kVolumeLabelAttribute = 0x08;

}  // namespace station
