#pragma once

#include <cstdint>

#include "sim/device_choices.h"
#include "sim/drive_config.h"

// The sizes the flash array derives from its geometry, in 64-bit so that no product of
// configured values can wrap.
namespace sim {

inline uint64_t RawPageSize(const FlashGeometry& flash) {
  return uint64_t{flash.page_size} + flash.spare_size;
}
// The longest transfer of one page: the raw page rounded up to whole sectors.
inline uint64_t SectorsPerPage(const FlashGeometry& flash) {
  return (RawPageSize(flash) + choice::kNandSectorSize - 1) / choice::kNandSectorSize;
}
inline uint64_t BlocksPerChip(const FlashGeometry& flash) {
  return uint64_t{flash.dies} * flash.blocks;
}

}  // namespace sim
