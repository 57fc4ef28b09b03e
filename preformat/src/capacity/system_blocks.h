#pragma once

#include <cstdint>

#include "build/build_run.h"
#include "build/table_image.h"

// The two system blocks the tables are written into: the first takes the LDBT pages, the second
// the PMT information and PGT pages. Their numbers are kept in the state record
// (planeEraseSystemBlock, host order until the build converts the record at its end).
namespace preformat::capacity {

struct SystemBlocks {
  uint16_t first = 0;   // LDBT
  uint16_t second = 0;  // PMT information and PGT
};

// The placement a state record holds, in host order.
SystemBlocks SystemBlocksOf(const ReadNftlStateInfo& state);

// "Allocate system blocks" on `image` for `planes` planes (1 with forceOnePlane): the information
// blocks' plane groups and the two system blocks' plane groups are marked bad in CE 0's bitmap,
// the two system blocks go to state words 66 and 68. False (cause logged, no code set: the caller
// decides) when CE 0 has fewer than two good plane groups.
bool AllocateSystemBlocks(BuildRun& run, TableImage& image, ReadNftlStateInfo& state, int planes);

}  // namespace preformat::capacity
