#pragma once

#include <string>

#include "sim/api.h"
#include "sim/drive_config.h"

// Faults changed while a drive is in use: a test arms a rule for the step that starts, from the
// thread that drives the step or any other, while the drive serves commands on another thread of
// the same process. drive.ini changes under the folder's lock, so that other processes and later
// opens see the rule too; the drive open in this process takes the new rules before its next
// command, never in the middle of one.
namespace sim {

// Appends a rule to the drive's fault rules; its counters start at zero, and those of the rules
// already there go on.
SIM_API bool AddFaultRule(const std::string& folder, const FaultRule& rule, std::string* reason);
// Takes away every fault rule and its counters.
SIM_API bool ClearFaultRules(const std::string& folder, std::string* reason);
// Fails the host's disk under the drive folder as `disk` says, or mends it (HostDiskFault::kNone):
// drive.ini's [host] section (sim/drive_config.h). The count of `after` starts anew.
SIM_API bool SetHostDisk(const std::string& folder, const HostDisk& disk, std::string* reason);

// Whether the drive has left its port (FaultEffect::kRemoved).
SIM_API bool DriveRemoved(const std::string& folder);
// Puts a drive that left its port back: opens work again, and its disk, when it presents one,
// gets a letter at the next command. Returning a drive that is there does nothing.
SIM_API bool ReturnDrive(const std::string& folder, std::string* reason);

}  // namespace sim
