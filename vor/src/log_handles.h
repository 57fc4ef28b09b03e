#pragma once

#include "platform/handle_table.h"
#include "sorting_log.h"

namespace vor {

// The sorting logs handed out by SortingLogInitialize (family 0x4C).
platform::HandleTable<CSortingLog>& Logs();

// The log settings from the twenty arguments of SortingLogInitialize.
LogSettings SettingsFromArguments(const uint32_t (&arguments)[20]);

}  // namespace vor
