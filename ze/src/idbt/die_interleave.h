#pragma once

#include <cstdint>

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
// interleave switch). With the switch off only a flash of several dies gets its blocks rounded
// up by a power of two; with it on, n = dies x banks x channels above 4 joins n / 4 (above 8:
// n / 8) dies into one. Nothing is written to `out` unless the result is kNone.
DieInterleaveProblem ComputeDieInterleave(const ZeMpParameters& parameters,
                                          DieInterleaveGeometry* out);

// The blocks from the first block of a chip enable over which the IDBT search looks for its
// table. The sorting leaves one table over all the dies of a chip enable, in its last blocks;
// with die interleave it leaves one per unit of dies, each in the unit's own last blocks, and the
// tables the build reads cover only their unit. The chip enable's table is then its first unit's:
// a table found past that unit would describe other dies' blocks as if they were the first ones.
uint32_t IdbtSearchBlocks(const ZeMpParameters& parameters);

// The log text of a problem.
const char* DieInterleaveProblemText(DieInterleaveProblem problem);

}  // namespace ze
