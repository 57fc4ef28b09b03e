#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "sim/drive_counters.h"

// The refusal rule of every flow test here that runs simulated drives: a flow that passes while a
// drive refused its commands proves nothing. Each drive the test works with is watched from the
// moment the test first sees it; when the test ends, every command the drive refused since then
// must have been declared, by command ("NAND/10", "op 0x28") and count, and every declared
// refusal must have happened as often as declared. Anything else fails the test with the list.
namespace station::testing {

class SimRefusalRule {
 public:
  SimRefusalRule() = default;
  SimRefusalRule(const SimRefusalRule&) = delete;
  SimRefusalRule& operator=(const SimRefusalRule&) = delete;

  // Starts watching a drive folder (again: no effect). A drive the test made itself is watched
  // from its first command (`from_start`), so that a drive made during the flow is seen whole.
  void Watch(const std::string& folder, bool from_start = false) {
    if (drives_.count(folder) != 0) return;
    Drive& drive = drives_[folder];
    std::string reason;
    if (!from_start && !sim::ReadRefusedCommands(folder, &drive.before, &reason)) {
      ADD_FAILURE() << "refusal rule on " << folder << ": " << reason;
    }
  }

  // Declares that the test makes the drive in `folder` refuse `command` `count` times.
  void Expect(const std::string& folder, const std::string& command, uint64_t count) {
    Watch(folder);
    drives_[folder].expected[command] += count;
  }

  // Compares each watched drive's refusals with what was declared; a mismatch is a test failure.
  // Checking again compares again from the same starting point.
  void Check() const {
    for (const auto& [folder, drive] : drives_) Check(folder, drive);
  }

 private:
  struct Drive {
    std::map<std::string, uint64_t> before;
    std::map<std::string, uint64_t> expected;
  };

  static void Check(const std::string& folder, const Drive& drive) {
    std::map<std::string, uint64_t> now;
    std::string reason;
    if (!sim::ReadRefusedCommands(folder, &now, &reason)) {
      ADD_FAILURE() << "refusal rule on " << folder << ": " << reason;
      return;
    }
    std::map<std::string, std::pair<uint64_t, uint64_t>> refused_and_declared;
    for (const auto& [command, count] : now) {
      const auto before = drive.before.find(command);
      const uint64_t earlier = before == drive.before.end() ? 0 : before->second;
      if (count > earlier) refused_and_declared[command].first = count - earlier;
    }
    for (const auto& [command, count] : drive.expected) {
      refused_and_declared[command].second = count;
    }
    std::string mismatches;
    for (const auto& [command, counts] : refused_and_declared) {
      const auto [refused, declared] = counts;
      if (refused == declared) continue;
      mismatches += "\n  " + command + ": refused " + std::to_string(refused) +
                    " time(s), declared " + std::to_string(declared);
    }
    if (mismatches.empty()) return;
    ADD_FAILURE() << "the simulated drive at " << folder
                  << " did not refuse what the test declared:" << mismatches
                  << "\n(each refusal with its reason is in refusals.log of the drive folder)";
  }

  std::map<std::string, Drive> drives_;
};

}  // namespace station::testing
