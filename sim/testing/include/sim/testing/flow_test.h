#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/testing/refusal_rule.h"

// The base of every gtest fixture that runs simulated drives. Each drive folder the test makes
// through it, or names with Refusals or WatchStation, is held to the refusal rule when the test
// ends: every command the drive refused during the test must have been declared, by command and
// count.
//
//   class MyFlowTest : public sim::testing::FlowTest {
//     void CloseDrives() override { ... close handles ... }
//   };
//   TEST_F(MyFlowTest, X) {
//     const std::string folder = CreateDrive(config);
//     // The boot code has no NFTL module: the version query is refused.
//     Refusals(folder).Expect("INQU/1", 1);
//     ...
//   }
//
// TearDown is final, so that no fixture can skip the check; a fixture ends its own use of the
// drives in CloseDrives, which runs first.
namespace sim::testing {

class FlowTest : public ::testing::Test {
 protected:
  void TearDown() final {
    CloseDrives();
    CheckRefusals();
  }

  // Closes what the fixture holds open on its drives; runs before the rule is checked.
  virtual void CloseDrives() {}

  // The record of `folder`, watched from `from` on first use: until the test ends, the folder's
  // drive may refuse only what is declared on it. The folder must last until the test ends.
  RefusalRecord& Refusals(const std::string& folder, WatchFrom from = WatchFrom::kNow) {
    return rule_.Watch(folder, from);
  }

  // Holds every drive of the station in `station_folder` to the rule: those it has now from
  // `from`, those that appear during the test from their first command.
  void WatchStation(const std::string& station_folder, WatchFrom from = WatchFrom::kNow) {
    rule_.WatchStation(station_folder, from);
  }

  // A new, empty folder that lasts until the test's refusals have been checked.
  std::string NewFolder() { return folders_.emplace_back(std::make_unique<Folder>())->path(); }

  // Creates a drive of `config` in a new folder, held to the rule; returns the folder.
  std::string CreateDrive(const DriveConfig& config) {
    const std::string folder = NewFolder();
    std::string reason;
    EXPECT_TRUE(sim::CreateDrive(folder, config, &reason)) << reason;
    Refusals(folder, WatchFrom::kFirstCommand);
    return folder;
  }

  // Checks every watched drive now; TearDown checks them again. True when all hold.
  bool CheckRefusals() { return rule_.Check(); }

 private:
  using Folder = platform::testing::TempFolder;
  // Declared before the rule, so that a folder outlives the record that reads it.
  std::vector<std::unique_ptr<Folder>> folders_;
  RefusalRule rule_;
};

}  // namespace sim::testing
