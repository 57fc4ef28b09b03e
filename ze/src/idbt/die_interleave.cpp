// ApplyDieInterleave: the run's table geometry, computed whole before any of it is kept, so a
// geometry that cannot be built leaves the run as it was.
#include "idbt/die_interleave.h"

#include <algorithm>

#include "device/production_devices.h"
#include "production/mp_errors.h"

namespace ze {

namespace {
constexpr uint32_t kUnitsPerHalf = 4;
constexpr uint32_t kUnitsPerWhole = 8;
constexpr uint32_t kMaxTableBlocks = 0xFFFF;
}  // namespace

uint32_t SmallestPowerOfTwoNotBelow(uint32_t value) {
  uint32_t power = 1;
  while (power < value && power < (1u << 31)) power <<= 1;
  return power;
}

DieInterleaveProblem ComputeDieInterleave(const ZeMpParameters& p, DieInterleaveGeometry* out) {
  const uint32_t blocks = p.blocks_per_die;
  const uint64_t power = SmallestPowerOfTwoNotBelow(blocks);
  DieInterleaveGeometry g;
  g.blocks = blocks;
  g.dies = p.dies;
  g.banks = p.banks;
  g.interleave_factor = 1;
  uint64_t joined_blocks = blocks;
  if (p.die_interleave == 0) {
    // Every die of the chip enable, as the sorting numbers them: a table over the first two
    // alone would leave a third die out and miss the IDBT the sorting put in the last one.
    if (p.dies > 1) joined_blocks = blocks + power * (p.dies - 1u);
  } else {
    const uint32_t units = uint32_t{p.dies} * p.banks * p.channels;
    // Above 8 units the joining counts in eights, from the starting geometry.
    const uint32_t per = units > kUnitsPerWhole ? kUnitsPerWhole : kUnitsPerHalf;
    if (units > kUnitsPerHalf) {
      const uint32_t joined = units / per;
      joined_blocks = blocks + power * (joined - 1);
      g.dies = p.dies / joined;
    }
    if (g.dies == 0) return DieInterleaveProblem::kNoDiesLeft;
    g.banks = g.dies * p.banks;
    g.interleave_factor = g.dies;
  }
  if (joined_blocks > kMaxTableBlocks) return DieInterleaveProblem::kTooManyBlocks;
  g.blocks = static_cast<uint32_t>(joined_blocks);
  *out = g;
  return DieInterleaveProblem::kNone;
}

DieInterleaveGeometry TablesGeometry(const MpRunState& run) {
  const ZeMpParameters& p = run.parameters;
  if (run.table_banks != 0) {
    return {run.table_blocks, run.table_dies, run.table_banks, run.interleave_factor};
  }
  ZeMpParameters chips = p;
  chips.die_interleave = 0;
  DieInterleaveGeometry g;
  if (ComputeDieInterleave(chips, &g) == DieInterleaveProblem::kNone) return g;
  // Too many block numbers for the tables: the controller is told the chips as they are and
  // refuses them itself.
  return {p.blocks_per_die, p.dies, p.banks, 1};
}

ZeMpParameters WithTablesBanks(const MpRunState& run) {
  ZeMpParameters p = run.parameters;
  p.banks = static_cast<uint8_t>(TablesGeometry(run).banks);
  return p;
}

bool IsBlockOfADie(const ZeMpParameters& p, uint32_t block) {
  if (p.dies <= 1 || p.blocks_per_die == 0) return true;
  return block % SmallestPowerOfTwoNotBelow(p.blocks_per_die) < p.blocks_per_die;
}

const char* DieInterleaveProblemText(DieInterleaveProblem problem) {
  switch (problem) {
    case DieInterleaveProblem::kNone:
      return "none";
    case DieInterleaveProblem::kNoDiesLeft:
      return "die interleave would leave 0 dies per unit";
    case DieInterleaveProblem::kTooManyBlocks:
      return "die interleave would join more than 65535 blocks";
  }
  return "?";
}

int CZe210DowngradeDevice::ApplyDieInterleave() {
  const ZeMpParameters& p = run_.parameters;
  if (p.die_interleave != 0) {
    RunLog(CMpLog::kHeading, "[ Die Interleave ]");
    RunLog(CMpLog::kDetail, "ch:%d, bank:%d, dies:%d, blocks:%d", p.channels, p.banks, p.dies,
           p.blocks_per_die);
  }
  DieInterleaveGeometry g;
  const DieInterleaveProblem problem = ComputeDieInterleave(p, &g);
  if (problem != DieInterleaveProblem::kNone) {
    RunLog(CMpLog::kHeading, "%s (ch:%d, bank:%d, dies:%d, blocks:%d; error 0x%08X)",
           DieInterleaveProblemText(problem), p.channels, p.banks, p.dies, p.blocks_per_die,
           mp_error::kDieInterleaveGeometry);
    set_last_error(mp_error::kDieInterleaveGeometry);
    return 0;
  }
  run_.table_blocks = g.blocks;
  run_.table_dies = g.dies;
  run_.table_banks = g.banks;
  run_.interleave_factor = g.interleave_factor;
  if (p.die_interleave != 0) {
    RunLog(CMpLog::kDetail, "ch:%d, bank:%u, dies:%u, blocks:%u", p.channels, g.banks, g.dies,
           g.blocks);
  }
  return 1;
}

}  // namespace ze
