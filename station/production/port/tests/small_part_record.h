#pragma once

// The part database's record of the simulator's small flash (one chip enable of 128 blocks of
// 64 pages of 8192 + 1024 bytes, two planes), as the port tests hand it to a device.
#include <cstdint>
#include <cstring>

#include "station/port/mp_device.h"

namespace station::port::testing {

inline constexpr uint32_t kSmallPartBlocks = 128;
inline constexpr uint32_t kSmallPartPages = 64;
inline constexpr uint32_t kSmallPartPageSize = 8192;
inline constexpr uint32_t kSmallPartSpareSize = 1024;

inline FlashInfoRecord SmallPartRecord() {
  FlashInfoRecord f{};
  std::strcpy(f.vendor, "Hynix");
  std::strcpy(f.flashId, "ADD794327656");
  f.multiPlane = 2;
  f.blocks = kSmallPartBlocks;
  f.pageSize = kSmallPartPageSize;
  f.spareSize = kSmallPartSpareSize;
  f.pagesPerBlock = kSmallPartPages;
  f.dieCount = 1;
  f.planeCount = 2;
  f.planes = 2;
  f.groupPageType = 1;
  f.cycleTimeSdr = 10;
  f.intItems7To11[1] = 0x80;  // the factory marks are in the first spare byte
  return f;
}

}  // namespace station::port::testing
