#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "build/build_run.h"
#include "build/build_steps.h"

namespace preformat {

// The scramble seed table of `kind` as the controller receives it: kind 2 148 bytes, kind 3 260
// bytes, any other 1,036 bytes with its 16-bit seeds big-endian. The data is the station's own,
// shared with the device library.
std::vector<uint8_t> MakeSeedTable(uint8_t kind);

// `table` re-ordered: seed i (i below `order.size()`) moved to position order[i] of a fresh table
// of the same kind; positions past the table's seeds are skipped. Kind 3 counts 128 positions.
std::vector<uint8_t> ReorderSeedTable(uint8_t kind, std::span<const uint16_t> order);

// "[ SetScrambleSeedTable ]": the table of info.seedTableKind, as stored or re-ordered by
// run.shortMap, handed to the host (PF_EVENT_WRITE_SEED_TABLE). False when the host refuses.
bool SendSeedTable(BuildRun& run, BuildSteps::SeedOrder order);

}  // namespace preformat
