#pragma once

#include <cstdint>
#include <span>

// The firmware's ECC table (NAND function 15): byte 1 the number of 4-byte entries, entries from
// byte 4. Entry type 1 holds the spare bytes the controller keeps for itself (its bytes 2 + 3);
// each type 2 entry is an ECC mode: byte 1 the level, byte 2 the spare bytes it needs per ECC
// sector, byte 3 the ECC sector in 512-byte units.
namespace station::port {

inline constexpr uint32_t kEccTableSize = 512;
inline constexpr uint32_t kEccTableCount = 1;
inline constexpr uint32_t kEccTableEntries = 4;
inline constexpr uint32_t kEccTableEntrySize = 4;
// A count above what the table holds is cut to this.
inline constexpr uint32_t kEccTableMaxEntries =
    (kEccTableSize - kEccTableEntries) / kEccTableEntrySize;
static_assert(kEccTableMaxEntries == 127);
inline constexpr uint8_t kEccEntryReserve = 1;
inline constexpr uint8_t kEccEntryMode = 2;
// Cell variants whose spare area loses 48 bytes to the controller.
inline constexpr uint32_t kEccVariantSpareCut = 48;

struct EccFlash {
  uint32_t page_size = 0;
  uint32_t spare_size = 0;
  uint8_t cell_variant = 0;
};

// The level of the last mode (walking from the end) whose spare need fits; 0 when none fits.
// With a page or spare size of 0 the level stays `current`. A mode whose sector is 0 or larger
// than the page is skipped.
uint8_t EccLevelOfTable(std::span<const uint8_t, kEccTableSize> table, const EccFlash& flash,
                        uint8_t current);

}  // namespace station::port
