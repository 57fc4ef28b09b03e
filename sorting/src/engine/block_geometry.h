#pragma once

#include <cstdint>
#include <vector>

// The block geometry of one unit's table: how many blocks its IDBT counts, where the dies of a
// chip enable start, and which table positions are gaps that no flash block stands behind.
namespace sorting {

// The index of the highest set bit; 0 for 0 and 1.
unsigned HighestBitIndex(uint16_t value);
bool IsPowerOfTwo(uint32_t value);
// `value` rounded up to a power of two (itself when already one).
uint32_t RoundUpToPowerOfTwo(uint16_t value);

struct DieGeometry {
  uint16_t physical_blocks = 0;       // blocks of one die as the tables count them
  uint8_t dies_per_ce = 0;            // dies as the tables count them
  uint16_t real_physical_blocks = 0;  // blocks of one die as the flash has them
  uint8_t real_dies_per_ce = 0;       // dies as the flash has them
};

struct BlocksGap {
  bool gap = false;
  bool real_gap = false;
  uint32_t gap_period = 0;
  uint32_t real_gap_period = 0;
  uint8_t die_shift = 0;
  uint32_t table_blocks = 0;  // blocks of one unit's IDBT

  // True when table position `block` is a gap: no flash block stands behind it.
  bool InGap(uint32_t block, const DieGeometry& dies) const;
};

enum class GapCheck { kOk, kNoBlocks, kTooManyBlocks, kNoRealDies };

// The blocks-gap check. Refuses geometry the tables cannot hold: no blocks, more blocks than the
// IDBT bitmap has bits, or gap periods that a die count of 0 (or one larger than the period)
// would make 0.
GapCheck CheckBlocksGap(const DieGeometry& dies, BlocksGap* gap);

// The block mapping table: one bit per table block (bit i of byte i / 8), set on gap positions.
std::vector<uint8_t> GapBlockMap(const BlocksGap& gap, const DieGeometry& dies);

// The candidates of the run's block list: every table block that is not a gap, in speed mode
// only the even ones (with gaps) or the first half (without).
std::vector<uint16_t> BlockListCandidates(const BlocksGap& gap, const DieGeometry& dies,
                                          bool speed_mode);

// The block mapping table of a listed run: all set, the listed blocks cleared, gap positions kept
// set. Listed blocks past the table are left out.
std::vector<uint8_t> ListedBlockMap(const std::vector<uint16_t>& list, const BlocksGap& gap,
                                    const DieGeometry& dies);

}  // namespace sorting
