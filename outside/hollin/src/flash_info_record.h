#pragma once

#include <string>

#include "hollin.h"
#include "hollin/flash_db_index.h"

namespace hollin {

// Fills `info` (zeroed here first) from the keys of `section` in the part database file.
void FillFlashInfo(const std::string& database_path, const FlashDbSection& section,
                   HLN_FLASH_INFO* info);

}  // namespace hollin
