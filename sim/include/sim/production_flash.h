#pragma once

#include <cstdint>

#include "sim/drive_config.h"

// The flash of a drive the tools make for a production run when no part is named: small enough
// for a whole run in a moment, and the geometry the production tool's records state for a drive
// it makes itself, so that a drive made by `simdrive create` with its defaults can be produced.
namespace sim {

inline constexpr uint32_t kProductionBlocks = 128;
inline constexpr uint32_t kProductionPages = 64;
// TLC flash needs room for its SLC blocks and reserve beside one zone.
inline constexpr uint32_t kProductionTlcBlocks = 256;
inline constexpr uint32_t kProductionTlcPages = 192;
inline constexpr uint32_t kProductionPageSize = 8192;
inline constexpr uint32_t kProductionSpareSize = 1024;

// One chip enable of one die and two planes on each of `channels` channels.
inline FlashGeometry ProductionFlash(uint32_t channels = 1, bool tlc = false) {
  FlashGeometry flash;
  flash.channels = channels;
  flash.chip_enables = 1;
  flash.dies = 1;
  flash.planes = 2;
  flash.blocks = tlc ? kProductionTlcBlocks : kProductionBlocks;
  flash.pages_per_block = tlc ? kProductionTlcPages : kProductionPages;
  flash.page_size = kProductionPageSize;
  flash.spare_size = kProductionSpareSize;
  return flash;
}

}  // namespace sim
