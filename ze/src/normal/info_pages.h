#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The pages the normal class writes itself: its LINF page (a 512-byte page with the PINF page's
// 64-page unit) and its FIRM control page (the 88-byte record with 30 page entries). Pure
// functions: they write only inside the page they are given.
namespace ze {

inline constexpr size_t kInfoPageSize = 512;
using InfoPage = std::array<uint8_t, kInfoPageSize>;

// LINF page: "LINF" at 0, at 5..6 the big-endian 64-page unit (pages per block / 64) x `block`
// where a 192-page block counts as 256, and the checksums at 11 (bytes 0..11 sum to 0 modulo 256)
// and 15 (bytes 0..15 sum to 0). Fails (reason named, page untouched) when the pages per block
// are below 64 or the unit does not fit 16 bits.
bool BuildNormalLinfPage(uint16_t pages_per_block, uint16_t block, InfoPage* page,
                         std::string* reason);

// FIRM control page of the normal class.
inline constexpr uint16_t kNormalFirmRecordSize = 88;
inline constexpr size_t kNormalFirmPageEntries = 30;
inline constexpr uint16_t kNormalFirmFirstEntry = 2;  // the entries name pages 2 to 31
inline constexpr uint16_t kNormalFirmEntryCountField = 32;
inline constexpr uint32_t kNormalFirmConstant = 1184784;  // 0x00121410
static_assert(28 + 2 * kNormalFirmPageEntries == kNormalFirmRecordSize);

struct NormalFirmInputs {
  uint8_t sectors_per_page = 0;
  uint16_t block = 0;
  // The byte-order flag of the device: the unit field (12..13), the block number (24..25) and the
  // page entries are big-endian while it is set, little-endian otherwise.
  bool big_endian = true;
};

// {"FIRM", 1 (LE32), 88 (always BE16), 0x00 0x01, sectors per page x 32 (unit field), 32 (LE16),
// sectors per page + 256 (LE16), 0, 1184784 (LE32), block, 0, sectors per page, entries 2..31},
// the rest of the 512 bytes zero.
InfoPage BuildNormalFirmPage(const NormalFirmInputs& in);

}  // namespace ze
