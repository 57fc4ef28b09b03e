/*
 * Looks up, totals, loads and prints the counters a drive folder keeps.
 */
#include "sim/drive_counters.h"

#include <cstdio>

#include "nand_counters.h"

namespace sim {

BlockCounters DriveCounters::Block(const NandBlockAddress& block) const {
  if (block.channel >= channels || block.chip_enable >= chip_enables ||
      block.block >= blocks_per_chip) {
    return {};
  }
  // Blocks lie in order of channel, then chip enable, then block number; widening to size_t comes
  // first so that the product does not wrap at 32 bits.
  const size_t index =
      (size_t{block.channel} * chip_enables + block.chip_enable) * blocks_per_chip + block.block;
  return index < blocks.size() ? blocks[index] : BlockCounters{};
}

uint64_t DriveCounters::RefusedCommandCount() const {
  uint64_t count = 0;
  for (const auto& [command, times] : refused_commands) count += times;
  return count;
}

bool ReadDriveCounters(const std::string& folder, DriveCounters* counters, std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  // Both reads fill a local copy, so a failure in the second leaves the caller's counters as they
  // were.
  DriveCounters read;
  if (!ReadRefusedCommands(folder, &read.refused_commands, reason) ||
      !NandCounterFile::Read(folder, &read, reason)) {
    return false;
  }
  *counters = std::move(read);
  return true;
}

std::string FormatModelledTime(uint64_t nanoseconds) {
  char text[48];
  // The rest is cut to microseconds, not rounded: 1,234,567,890 ns prints as "1.234567 s".
  std::snprintf(text, sizeof(text), "%llu.%06llu s",
                static_cast<unsigned long long>(nanoseconds / 1'000'000'000),
                static_cast<unsigned long long>(nanoseconds % 1'000'000'000 / 1000));
  return text;
}

}  // namespace sim
