#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/station.h"
#include "sim/testing/refusal_guard.h"

// The base of every test that runs simulated drives. Each drive folder the test makes through it,
// or names with Refusals, is held to the refusal rule when the test ends: every command the drive
// refused during the test must have been declared, by command and count, on its guard.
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

  // The guard of `folder`, made on first use: from then to the end of the test, the folder's
  // drive may refuse only what is declared on it. The folder must last until the test ends.
  RefusalGuard& Refusals(const std::string& folder) {
    std::unique_ptr<RefusalGuard>& guard = guards_[folder];
    if (!guard) guard = std::make_unique<RefusalGuard>(folder);
    return *guard;
  }

  // A new, empty folder that lasts until the test's refusals have been checked.
  std::string NewFolder() { return folders_.emplace_back(std::make_unique<Folder>())->path(); }

  // Creates a drive of `config` in a new folder, held to the refusal rule; returns the folder.
  std::string CreateDrive(const DriveConfig& config) {
    const std::string folder = NewFolder();
    Refusals(folder);
    std::string reason;
    EXPECT_TRUE(sim::CreateDrive(folder, config, &reason)) << reason;
    return folder;
  }

  // Holds every drive the station in `station_folder` has now to the refusal rule, as Refusals
  // does; a drive plugged in later is watched by naming its folder.
  void WatchStationDrives(const std::string& station_folder) {
    Station station;
    std::string reason;
    if (!LoadStation(station_folder, &station, &reason)) {
      ADD_FAILURE() << "the refusal rule cannot watch the station at " << station_folder << ": "
                    << reason;
      return;
    }
    for (const StationDrive& drive : station.drives) {
      Refusals(StationDriveFolder(station_folder, drive));
    }
  }

  // Checks every watched folder now; TearDown checks them again. True when all hold.
  bool CheckRefusals() {
    bool held = true;
    for (auto& [folder, guard] : guards_) held = guard->Check() && held;
    return held;
  }

 private:
  using Folder = platform::testing::TempFolder;
  // Declared before the guards, so that a folder outlives the guard that reads it.
  std::vector<std::unique_ptr<Folder>> folders_;
  std::map<std::string, std::unique_ptr<RefusalGuard>> guards_;
};

}  // namespace sim::testing
