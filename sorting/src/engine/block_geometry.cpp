/*
 * Works out where the dies of a unit lie in its block table and which positions have no flash
 * block behind them. CheckBlocksGap turns a die geometry into a BlocksGap; the map and candidate
 * functions then need that result together with the same geometry. Use the result only after kOk,
 * because InGap divides by periods that are checked there.
 */
#include "engine/block_geometry.h"

#include "formats/idbt_format.h"

namespace sorting {

unsigned HighestBitIndex(uint16_t value) {
  unsigned index = 0;
  while (value > 1) {
    value = static_cast<uint16_t>(value >> 1);
    ++index;
  }
  return index;
}

bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

uint32_t RoundUpToPowerOfTwo(uint16_t value) {
  if (IsPowerOfTwo(value)) return value;
  // 1000 has highest bit 9 and gives 1024; 0 gives 2.
  return uint32_t{1} << (HighestBitIndex(value) + 1);
}

bool BlocksGap::InGap(uint32_t block, const DieGeometry& dies) const {
  // Without gaps the periods can still be 0, so this return also prevents a division by zero.
  if (!gap && !real_gap) return false;
  return block % gap_period >= dies.physical_blocks ||
         block % real_gap_period >= dies.real_physical_blocks;
}

GapCheck CheckBlocksGap(const DieGeometry& dies, BlocksGap* out) {
  // Filled locally, so `*out` stays untouched on any refusal.
  BlocksGap gap;
  if (dies.physical_blocks == 0) return GapCheck::kNoBlocks;
  gap.table_blocks = dies.physical_blocks;
  if (dies.dies_per_ce >= 2) {
    gap.die_shift = static_cast<uint8_t>(HighestBitIndex(dies.physical_blocks));
    // 1000 blocks need shift 10 and a period of 1024, leaving positions 1000 to 1023 of each
    // period empty. 1024 blocks also get shift 10, but no gap.
    if (!IsPowerOfTwo(dies.physical_blocks)) {
      ++gap.die_shift;
      gap.gap = true;
      gap.gap_period = uint32_t{1} << gap.die_shift;
      if (dies.real_dies_per_ce == 0) return GapCheck::kNoRealDies;
      gap.real_gap_period = gap.gap_period / dies.real_dies_per_ce;
    }
    // The last die is not padded: four dies of 1000 blocks take 1000 + 1024 * 3 = 4072 positions.
    gap.table_blocks =
        dies.physical_blocks + RoundUpToPowerOfTwo(dies.physical_blocks) * (dies.dies_per_ce - 1u);
  }
  if (dies.real_dies_per_ce != 0 && dies.real_dies_per_ce != dies.dies_per_ce &&
      !IsPowerOfTwo(dies.real_physical_blocks)) {
    gap.real_gap = true;
    if (!gap.gap) {
      // One table die of 2024 blocks over two real dies of 1000 gets periods 2048 and 1024, so
      // positions 1000 to 1023 are gaps.
      gap.gap_period = uint32_t{1} << (HighestBitIndex(dies.physical_blocks) + 1);
      gap.real_gap_period = uint32_t{1} << (HighestBitIndex(dies.real_physical_blocks) + 1);
    }
  }
  if (gap.table_blocks > idbt::kMaxBlocks) return GapCheck::kTooManyBlocks;
  // The division above can give 0: a period of 4 over 8 real dies does.
  if ((gap.gap || gap.real_gap) && (gap.gap_period == 0 || gap.real_gap_period == 0)) {
    return GapCheck::kNoRealDies;
  }
  *out = gap;
  return GapCheck::kOk;
}

std::vector<uint8_t> GapBlockMap(const BlocksGap& gap, const DieGeometry& dies) {
  std::vector<uint8_t> map((gap.table_blocks + 7) / 8, 0);
  for (uint32_t i = 0; i < gap.table_blocks; ++i) {
    if (gap.InGap(i, dies)) map[i / 8] = static_cast<uint8_t>(map[i / 8] | 1u << (i % 8));
  }
  return map;
}

std::vector<uint16_t> BlockListCandidates(const BlocksGap& gap, const DieGeometry& dies,
                                          bool speed_mode) {
  std::vector<uint16_t> candidates;
  if (gap.gap || gap.real_gap) {
    for (uint32_t i = 0; i < gap.table_blocks; ++i) {
      if (gap.InGap(i, dies) || (speed_mode && i % 2 != 0)) continue;
      candidates.push_back(static_cast<uint16_t>(i));
    }
    return candidates;
  }
  const uint32_t count = speed_mode ? gap.table_blocks / 2 : gap.table_blocks;
  for (uint32_t i = 0; i < count; ++i) candidates.push_back(static_cast<uint16_t>(i));
  return candidates;
}

std::vector<uint8_t> ListedBlockMap(const std::vector<uint16_t>& list, const BlocksGap& gap,
                                    const DieGeometry& dies) {
  std::vector<uint8_t> map((gap.table_blocks + 7) / 8, 0xFF);
  for (uint16_t block : list) {
    // The range test comes first because a block past the table could index outside the map.
    // Duplicates just clear the same bit again.
    if (block >= gap.table_blocks || gap.InGap(block, dies)) continue;
    map[block / 8] = static_cast<uint8_t>(map[block / 8] & ~(1u << (block % 8)));
  }
  return map;
}

}  // namespace sorting
