#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/api.h"
#include "sim/checker/flash_check.h"

// A produced drive judged from outside: its flash read as the controller reads it after the boot,
// against what is true of the flash (sim/checker/).
namespace sim {

// Checks the drive in `folder`. Its bad blocks: the factory bad blocks, the blocks with an
// injected erase failure or a page with an injected program failure, and the blocks whose erase
// or program count reached their injected wear-out. `requested_capacity`: the capacity the host
// asked the run for, when it asked (check::CheckFlash). False with the reason when the drive
// folder cannot be read; the report then holds nothing.
SIM_API bool CheckDrive(const std::string& folder, check::CheckReport* report, std::string* reason,
                        std::optional<uint32_t> requested_capacity = std::nullopt);

// The report as text and as JSON (sim/checker/flash_check.h).
SIM_API std::string DescribeCheck(const check::CheckReport& report, bool json);

}  // namespace sim
