#pragma once

#include "preformat_api.h"
#include "production/mp_log.h"

namespace ze {

// The state record of a finished table build as the run's log shows it: the counts, the
// capacity and the two information blocks; the IDBT block in engineer mode; the page groups and
// the SLC boundaries in supervisor mode. Multi-byte fields are big-endian in the record.
void LogNftlState(CMpLog& log, const ReadNftlStateInfo& state);

}  // namespace ze
