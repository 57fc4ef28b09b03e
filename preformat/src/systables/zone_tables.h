#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "build/build_run.h"
#include "systables/table_pages.h"

// "Building L2PBlk": per page group one L2P page per zone, the SLC block page (with page groups)
// and the reserve block pool page, in the first system block after the LDBT pages, each read back
// and compared.
namespace preformat::systables {

// A block table of `ces` CEs: entry (position, CE) at 2 x (position x ces + CE), big-endian,
// 0xFFFF past the entries. Empty when they do not fit `bytes`.
std::vector<uint8_t> BlockTable(size_t bytes, size_t ces,
                                std::span<const std::vector<uint16_t>> per_ce);

// The zone page: the zone table (l2p::ZoneTableBytes), zero, its preset bytes 0xFF, the zone's
// blocks written over them; 0xFF past the table. Empty when the table does not fit `length`.
std::vector<uint8_t> ZonePage(size_t length, uint16_t blocks_per_zone, size_t ces,
                              std::span<const std::vector<uint16_t>> per_ce);

struct PoolPage {
  std::span<const uint8_t> slcTable;   // with page groups, else empty
  std::span<const uint8_t> freeTable;  // l2p::kBlockTableBytes
  std::span<const std::vector<uint8_t>> ceMaps;
  uint16_t groupACount = 0;
  std::span<const uint8_t> groupABitmap;
};
std::vector<uint8_t> ReservePoolPage(size_t length, const PoolPage& pool);

Spare ZoneSpare(uint8_t zone, uint8_t group, l2p::Kind kind);

bool BuildL2pBlocks(BuildRun& run);

}  // namespace preformat::systables
