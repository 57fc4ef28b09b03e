#pragma once

#include "build/build_run.h"

namespace preformat {

// With forceOnePG and forceOnePlane (and multiPageGroup): on every CE every block of the plane
// the first information block does not lie in is marked bad in the LDBT, the page-group-0 block
// map, the PGT nibble map and both group buffers' block maps.
void MaskOtherPlane(BuildRun& run);

// Multi page group builds: the PG0 group A map (MLC only), each group's SLC pages per block, and
// the masking above when forced to one page group and one plane.
bool PrepareSlcGroups(BuildRun& run);

}  // namespace preformat
