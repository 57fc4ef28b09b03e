#pragma once

#include "build/build_steps.h"
#include "build/context.h"
#include "preformat_api.h"

namespace preformat {

// One table build (the body of PF_BuildNFTL): checks the records, takes the work buffers, runs
// `steps` in order with the flow's own parts between them, and on success leaves the caller's
// state record big-endian. 1 done; 0 failed with context.LastError holding the OR of the failing
// step's code and the inner failure's before it. Every buffer the build took is released before it
// returns.
int BuildNftl(CPreformatContext& context, PreFormatInfo* info, ReadNftlStateInfo* state,
              BuildSteps& steps);

}  // namespace preformat
