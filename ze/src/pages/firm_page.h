#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The FIRM page of the production classes (a 92-byte record with 32 page entries at the start of
// a 512-byte page, the rest zero). The normal class writes its own shorter form.
namespace ze {

inline constexpr size_t kFirmPageSize = 512;
inline constexpr size_t kFirmRecordSize = 92;
inline constexpr size_t kFirmPageEntries = 32;
inline constexpr size_t kFirmFirstListPosition = 10;  // SystemPageList positions 10 to 41

// NFTL state byte 131 shifted right by planes / 2 when force-1-plane is off, and by one more
// with the page-option switch of the newer production classes.
uint8_t FirmSectorsPerUnit(uint8_t nftl_byte_131, uint8_t planes, bool force_one_plane,
                           bool page_option);

struct FirmInputs {
  uint8_t sectors_per_unit = 0;
  uint16_t system_block = 0;
  uint16_t sector_mask = 0;      // big-endian 16-bit at NFTL state byte 199
  uint8_t sectors_per_page = 0;  // bounds the count of the mask's low set bits
  const uint16_t* system_page_list = nullptr;
  size_t system_page_count = 0;  // at least 42
};

// Fails (nothing written) when the page is shorter than 512 bytes or the page list has fewer
// than 42 entries.
bool BuildFirmPage(const FirmInputs& in, uint8_t* page, size_t page_size, std::string* reason);

}  // namespace ze
