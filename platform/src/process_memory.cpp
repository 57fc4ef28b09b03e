/*
 * Reads and resets this process's memory figures under /proc/self: a field of 2048 kB comes back
 * as 2.0 MiB, an absent one as -1.
 */
#include "platform/process_memory.h"

#include <fstream>

namespace platform {

double ProcessStatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return -1;
}

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

}  // namespace platform
