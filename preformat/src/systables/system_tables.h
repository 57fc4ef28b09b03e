#pragma once

#include "build/build_run.h"

// Writing the build's tables into the two system blocks (state words 66 and 68) through the
// host's page events, every page by the layout of systables/system_block_layout.h. Each step
// returns false on its first failed page with its line logged; the flow sets the step's code.
// Pages already written stay written.
namespace preformat::systables {

// "[ BuildLDBT ]": one LDBT page per CE in the first system block, each read back and compared.
// CE 0's page marks the information blocks' and system blocks' plane groups bad.
bool BuildLdbt(BuildRun& run);

// "[ BuildPMTInfo ]": the four PMT information pages in the second system block, not read back;
// state word 70 + 2 x slot takes each slot's page.
bool BuildPmtInfo(BuildRun& run);

// "[ BuildPGTBlk ]": every CE's PGT pages in the second system block at the group A map's slots,
// after the information blocks are marked bad in CE 0's PGT nibble map; not read back.
bool BuildPgtBlocks(BuildRun& run);

// Three-bit-cell flash with page groups: the two information blocks, the two system blocks' plane
// groups and every CE's SLC blocks of every page group erased, each CE's on that CE.
bool EraseSystemAndSlcBlocks(BuildRun& run);

}  // namespace preformat::systables
