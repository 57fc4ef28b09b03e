#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "sim/drive_counters.h"

// The refusal rule of flow tests: a flow that passes while the simulated drive refused commands
// proves nothing. A guard takes the drive's refused commands when it is made; when it is checked
// (at the latest when it goes), every command refused since then must have been declared with
// Expect, as often as declared, or the test fails with the list of what was not.
//
//   sim::testing::RefusalGuard guard(folder);
//   guard.Expect("NAND/10", 1);  // the flow provokes one refused program on purpose
//   ... run the flow ...
//   guard.Check();
namespace sim::testing {

class RefusalGuard {
 public:
  explicit RefusalGuard(std::string folder) : folder_(std::move(folder)) {
    std::string reason;
    if (!ReadRefusedCommands(folder_, &before_, &reason)) {
      ADD_FAILURE() << "refusal guard on " << folder_ << ": " << reason;
    }
  }
  ~RefusalGuard() {
    if (!checked_) Check();
  }
  RefusalGuard(const RefusalGuard&) = delete;
  RefusalGuard& operator=(const RefusalGuard&) = delete;

  // Declares that the flow makes the drive refuse `command` ("NAND/10", "op 0x28") `count`
  // times.
  RefusalGuard& Expect(const std::string& command, uint64_t count) {
    expected_[command] += count;
    return *this;
  }

  // Compares what the drive refused since the guard was made with what was declared; a
  // mismatch is a test failure that lists it. True when they match.
  bool Check() {
    checked_ = true;
    std::map<std::string, uint64_t> now;
    std::string reason;
    if (!ReadRefusedCommands(folder_, &now, &reason)) {
      ADD_FAILURE() << "refusal guard on " << folder_ << ": " << reason;
      return false;
    }
    std::map<std::string, uint64_t> refused;
    for (const auto& [command, count] : now) {
      const auto before = before_.find(command);
      const uint64_t earlier = before == before_.end() ? 0 : before->second;
      if (count > earlier) refused[command] = count - earlier;
    }
    std::string mismatches;
    for (const auto& [command, count] : refused) {
      const auto declared = expected_.find(command);
      const uint64_t expected = declared == expected_.end() ? 0 : declared->second;
      if (count == expected) continue;
      mismatches +=
          "\n  " + command + ": refused " + std::to_string(count) + " time(s), " +
          (expected == 0 ? std::string("not declared") : "declared " + std::to_string(expected));
    }
    for (const auto& [command, expected] : expected_) {
      if (expected != 0 && refused.count(command) == 0) {
        mismatches +=
            "\n  " + command + ": declared " + std::to_string(expected) + " time(s), never refused";
      }
    }
    if (mismatches.empty()) return true;
    ADD_FAILURE() << "the simulated drive at " << folder_
                  << " refused commands the test did not declare:" << mismatches
                  << "\n(each refusal with its reason is in refusals.log of the drive folder)";
    return false;
  }

 private:
  std::string folder_;
  std::map<std::string, uint64_t> before_;
  std::map<std::string, uint64_t> expected_;
  bool checked_ = false;
};

}  // namespace sim::testing
