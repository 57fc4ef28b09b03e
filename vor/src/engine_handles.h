#pragma once

#include "platform/handle_table.h"
#include "sort_analyzer.h"

namespace vor {

// The analysis engines handed out by VORInitialize (family 0x56).
platform::HandleTable<CSortAnalyzer>& Engines();

}  // namespace vor
