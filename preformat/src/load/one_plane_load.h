#pragma once

#include <cstdint>

#include "build/build_run.h"

namespace preformat {

// "[ Load1pIDBT ]": reads every CE's initial defect tables through the host into run.image1p,
// run.state1p and the CEs' descriptors, loads the bad-column lists and configures the ECC engine.
// False when the load failed, with its code set (context.SetError).
bool LoadOnePlaneTables(BuildRun& run);

// The interleave factor of `ces` CEs: eight CEs work as two groups of four, any other count as
// one group.
uint8_t InterleaveFactorOf(int ces);

}  // namespace preformat
