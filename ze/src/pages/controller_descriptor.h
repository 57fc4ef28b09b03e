#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ze_mp_records.h"

// The controller parameter descriptor (type 1, 18 bytes) and the codes it carries for the flash
// geometry.
namespace ze {

inline constexpr size_t kControllerDescriptorSize = 18;

// 64 -> 0x50, 128 -> 0x90, 192 -> 0xD0; 256, 258, 384, 512 and 516 -> 0x10. False otherwise.
bool PagesPerBlockCode(uint16_t pages_per_block, uint8_t* code);
// 6 for 64, 7 for 128, 8 for 192, 256, 258 and 516, 9 for 384 and 512. False otherwise.
bool PagesPerBlockExponent(uint16_t pages_per_block, uint8_t* exponent);
// 512 -> 2, 2048 -> 8, 4096 -> 16, 8192 -> 32, 16384 -> 64, 32768 -> 128. False otherwise
// (1024 among them).
bool PageSizeCode(uint16_t page_size, uint8_t* code);
// 0 up to 1024 bytes; up to 4096: 1 (at most 2048) or 2; up to 16384: 3 (at most 8192) or 4.
// False above 16384, which no code describes.
bool SpareSizeCode(uint16_t spare_size, uint8_t* code);

// Built from the run's (normalised) parameters. Fails, naming the value, for an unknown pages
// per block, page size or spare size, or a vendor code above 5.
bool BuildControllerDescriptor(const ZeMpParameters& parameters,
                               std::array<uint8_t, kControllerDescriptorSize>* out,
                               std::string* reason);

}  // namespace ze
