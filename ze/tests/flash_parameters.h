#pragma once

// The production records' length, version and flash fields for a simulated flash; each test adds
// what its runs need.
#include <cstdint>

#include "sim/drive_config.h"
#include "ze_mp_records.h"

namespace ze::testing {

inline ZeMpParameters FlashParameters(const sim::FlashGeometry& flash) {
  ZeMpParameters p{};
  p.length = ZE_MP_PARAMETERS_LENGTH;
  p.version = ZE_MP_PARAMETERS_VERSION;
  p.channels = static_cast<uint8_t>(flash.channels);
  p.banks = static_cast<uint8_t>(flash.chip_enables);
  p.dies = static_cast<uint8_t>(flash.dies);
  p.planes = static_cast<uint8_t>(flash.planes);
  p.blocks_per_die = static_cast<uint16_t>(flash.blocks);
  p.pages_per_block = static_cast<uint16_t>(flash.pages_per_block);
  p.page_size = static_cast<uint16_t>(flash.page_size);
  p.spare_size = static_cast<uint16_t>(flash.spare_size);
  return p;
}

}  // namespace ze::testing
