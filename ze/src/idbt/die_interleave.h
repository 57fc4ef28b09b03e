#pragma once

#include <cstdint>

#include "production/mp_run_state.h"
#include "ze_mp_records.h"

namespace ze {

// The geometry the tables see after die interleave: chip enables of several dies are joined into
// one unit of more blocks, so each unit keeps fewer dies and the banks count the dies.
struct DieInterleaveGeometry {
  uint32_t blocks = 0;
  uint32_t dies = 0;
  uint32_t banks = 0;
  uint32_t interleave_factor = 1;
  bool operator==(const DieInterleaveGeometry&) const = default;
};

// Why a geometry cannot be built; kNone when it can.
enum class DieInterleaveProblem : uint8_t {
  kNone,
  kNoDiesLeft,     // the dies would be divided down to 0 (fewer dies than the units ask for)
  kTooManyBlocks,  // the joined blocks do not fit the 16-bit block fields of the tables
};

// The smallest power of two not below `value` (1 for 0).
uint32_t SmallestPowerOfTwoNotBelow(uint32_t value);

// The table geometry of `parameters` (channels, banks, dies, blocks per die and the die
// interleave switch). With the switch off the dies of a chip enable stay one unit whose dies
// start one power of two of blocks apart; with it on, n = dies x banks x channels above 4 joins
// n / 4 (above 8: n / 8) dies into one unit the same way, and each bank counts as its units.
// Nothing is written to `out` unless the result is kNone.
DieInterleaveProblem ComputeDieInterleave(const ZeMpParameters& parameters,
                                          DieInterleaveGeometry* out);

// The geometry the tables and the controller work with: ApplyDieInterleave's once it ran in the
// run, else the chips' own, several dies of a chip enable numbered one power of two apart.
DieInterleaveGeometry TablesGeometry(const MpRunState& run);

// The run's parameters with the banks of TablesGeometry: what the controller parameter
// descriptor states.
ZeMpParameters WithTablesBanks(const MpRunState& run);

// Whether block number `block` of a bank is a block of one of its dies: a chip enable's dies are
// numbered one power of two apart, and the numbers between the end of one die's blocks and the
// start of the next are no blocks.
bool IsBlockOfADie(const ZeMpParameters& parameters, uint32_t block);

// The log text of a problem.
const char* DieInterleaveProblemText(DieInterleaveProblem problem);

}  // namespace ze
