#pragma once

#include <string>

#include "sim/checker/flash_check.h"
#include "sim/checker/volume_check.h"

// A simulated drive checked at both levels, as `simdrive check` does: its flash tables, then the
// disk it presents and the run information of its PINF page.
namespace sim::check {

// False with the reason when the drive folder cannot be read or the drive presents no disk (it
// is not booted); the reports then hold what was found so far.
bool CheckDriveVolume(const std::string& folder, const VolumeExpectation& expect,
                      CheckReport* flash, VolumeReport* volume, std::string* reason);

}  // namespace sim::check
