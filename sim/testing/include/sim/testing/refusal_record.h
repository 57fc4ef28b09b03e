#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "sim/drive_counters.h"

// The refusal record of one drive folder: what the drive had refused when watching began, and the
// refusals a test declares it provokes from then on. Compare tells whether the drive refused
// exactly what was declared, command by command ("NAND/10", "op 0x28") and count.
namespace sim::testing {

// Where counting starts: now, or at the drive's first command (a drive the test made itself, or
// one that appeared during the test, is seen whole).
enum class WatchFrom { kNow, kFirstCommand };

class RefusalRecord {
 public:
  RefusalRecord(std::string folder, WatchFrom from) : folder_(std::move(folder)) {
    if (from == WatchFrom::kNow) {
      std::string reason;
      if (!ReadRefusedCommands(folder_, &before_, &reason)) error_ = reason;
    }
  }

  const std::string& folder() const { return folder_; }

  // Declares that the test makes the drive refuse `command` `count` more times.
  RefusalRecord& Expect(const std::string& command, uint64_t count) {
    expected_[command] += count;
    return *this;
  }

  // Empty when the drive refused since watching began exactly what was declared; otherwise one
  // line per command whose count differs ("  NAND/10: refused 2 time(s), declared 1"), or why
  // the refusals could not be read.
  std::string Mismatches() const {
    if (!error_.empty()) return "\n  the refusals could not be read when watching began: " + error_;
    std::map<std::string, uint64_t> now;
    std::string reason;
    if (!ReadRefusedCommands(folder_, &now, &reason)) {
      return "\n  the refusals could not be read: " + reason;
    }
    std::map<std::string, std::pair<uint64_t, uint64_t>> refused_and_declared;
    for (const auto& [command, count] : now) {
      const auto before = before_.find(command);
      const uint64_t earlier = before == before_.end() ? 0 : before->second;
      if (count > earlier) refused_and_declared[command].first = count - earlier;
    }
    for (const auto& [command, count] : expected_) refused_and_declared[command].second = count;
    std::string mismatches;
    for (const auto& [command, counts] : refused_and_declared) {
      const auto [refused, declared] = counts;
      if (refused == declared) continue;
      mismatches += "\n  " + command + ": refused " + std::to_string(refused) +
                    " time(s), declared " + std::to_string(declared);
    }
    return mismatches;
  }

 private:
  std::string folder_;
  std::string error_;
  std::map<std::string, uint64_t> before_;
  std::map<std::string, uint64_t> expected_;
};

}  // namespace sim::testing
