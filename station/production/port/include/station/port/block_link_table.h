#pragma once

#include <cstdint>
#include <optional>

#include "tessaly.h"

// The good-block link table of one capacity computation and the arithmetic around it.
namespace station::port {

// One handle of the good-block link library, released on every path of its owner. Each operation
// passes its arguments through with the handle first and gives the library's result.
class CBlockLinkTable {
 public:
  CBlockLinkTable() : handle_(TSY_Initialize()) {}
  ~CBlockLinkTable() { TSY_Destroy(handle_); }
  CBlockLinkTable(const CBlockLinkTable&) = delete;
  CBlockLinkTable& operator=(const CBlockLinkTable&) = delete;

  int SetInfoPlus(const TSY_GEOMETRY* geometry) { return TSY_SetInfoPlus(handle_, geometry); }
  int GetDeviceLocation(uint8_t* channel, uint8_t* chip, uint8_t device) {
    return TSY_GetDeviceLocation(handle_, channel, chip, device);
  }
  int SetOneDeviceSet(const uint8_t* states) { return TSY_SetOneDeviceSet(handle_, states); }
  int GetTableInfo(uint16_t* good_units, uint16_t* table_size) {
    return TSY_GetTableInfo(handle_, good_units, table_size);
  }

 private:
  TSY_HANDLE handle_;
};

// Units the drive keeps for itself: the capacity counts only the good units beyond them.
inline constexpr uint32_t kReservedLinkUnits = 37;

struct LinkTableSize {
  uint32_t size = 0;   // link table entries of one chip
  uint32_t spare = 0;  // places after the blocks of a die up to the next power of two
};

// The table of `blocks` blocks a die and `multiplier` dies (0 counts as one): blocks x dies when
// the blocks are a power of two; otherwise the next power of two P above them, spare P - blocks,
// and the size P x dies less the highest power of two within the spare (none below 1,024). None
// for 0 blocks.
std::optional<LinkTableSize> LinkTableSizeOf(uint32_t blocks, uint32_t multiplier);

// (good units - 37) x sectors per unit; none when no unit is left beyond the reserved ones.
std::optional<uint64_t> LinkTableCapacity(uint32_t good_units, uint64_t unit_sectors);

// The capacity rounded down to the market size it reaches: the power of two from 0x200000 sectors
// (1 GiB) up that the capacity does not pass by more than 0x100000 sectors, taken at 93 %, when
// the capacity reaches it; else the capacity as it is.
uint64_t RoundLinkCapacity(uint64_t capacity);

}  // namespace station::port
