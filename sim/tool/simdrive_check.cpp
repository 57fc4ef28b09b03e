#include "simdrive_check.h"

#include <algorithm>
#include <iostream>

#include "sim/drive_check.h"

namespace simdrive {

int RunCheckCommand(const std::vector<std::string>& args) {
  if (std::any_of(args.begin(), args.end(),
                  [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    std::cout << "usage:\n  " << kCheckUsage;
    return 0;
  }
  std::string folder;
  bool json = false;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      json = true;
    } else if (folder.empty() && !arg.empty() && arg[0] != '-') {
      folder = arg;
    } else {
      std::cerr << "simdrive: check takes one folder and --json, not \"" << arg << "\"\n  "
                << kCheckUsage;
      return 1;
    }
  }
  if (folder.empty()) {
    std::cerr << "simdrive: check takes a drive folder\n  " << kCheckUsage;
    return 1;
  }
  sim::check::CheckReport report;
  std::string reason;
  if (!sim::CheckDrive(folder, &report, &reason)) {
    std::cerr << "simdrive: cannot check " << folder << ": " << reason << '\n';
    return 1;
  }
  std::cout << sim::DescribeCheck(report, json);
  return report.clean() ? 0 : 1;
}

}  // namespace simdrive
