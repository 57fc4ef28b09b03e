#pragma once

#include <string>
#include <vector>

namespace simdrive {

inline constexpr const char* kCheckUsage =
    "simdrive check <folder> [--json]\n"
    "                              reads the drive's flash as its controller does after the boot\n"
    "                              and checks the system block and the flash tables against the\n"
    "                              drive's bad blocks; each finding names its table, page and\n"
    "                              byte. Exit 0 only without a finding\n";

// simdrive check: 0 without a finding, 1 with findings or when the drive cannot be read.
int RunCheckCommand(const std::vector<std::string>& args);

}  // namespace simdrive
