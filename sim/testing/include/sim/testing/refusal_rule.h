#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/station.h"
#include "sim/testing/refusal_record.h"

// The refusal rule of flow tests: a flow that passes while a simulated drive refused its commands
// proves nothing. Each watched drive must, when the rule is checked, have refused exactly what
// the test declared for it, by command ("NAND/10", "op 0x28") and count; anything else fails the
// test with the list of undeclared and miscounted refusals.
//
//   sim::testing::RefusalRule rule;
//   rule.Watch(folder).Expect("NAND/10", 1);  // the flow programs a page that was not erased
//   ... run the flow ...
//   rule.Check();
namespace sim::testing {

class RefusalRule {
 public:
  RefusalRule() = default;
  RefusalRule(const RefusalRule&) = delete;
  RefusalRule& operator=(const RefusalRule&) = delete;

  // Starts watching a drive folder and returns its record for declarations; a folder already
  // watched keeps its starting point.
  // Every spelling of one folder is one drive.
  RefusalRecord& Watch(const std::string& folder, WatchFrom from = WatchFrom::kNow) {
    std::string key = std::filesystem::absolute(folder).lexically_normal().string();
    if (key.size() > 1 && key.back() == '/') key.pop_back();
    auto found = records_.find(key);
    if (found == records_.end()) found = records_.try_emplace(key, key, from).first;
    return found->second;
  }

  // Watches every drive of the station in `station_folder`: those it has now from `from`, and
  // each drive that appears in it later (plugged in, made) from its first command.
  void WatchStation(const std::string& station_folder, WatchFrom from = WatchFrom::kNow) {
    stations_.push_back(station_folder);
    WatchDrivesOf(station_folder, from);
  }

  // Compares every watched drive's refusals with what was declared; each drive that differs is a
  // test failure naming its folder and what differs. True when all hold.
  bool Check() {
    for (const std::string& station : stations_) WatchDrivesOf(station, WatchFrom::kFirstCommand);
    bool held = true;
    for (const auto& [folder, record] : records_) {
      const std::string mismatches = record.Mismatches();
      if (mismatches.empty()) continue;
      held = false;
      ADD_FAILURE() << "the simulated drive at " << folder
                    << " did not refuse what the test declared:" << mismatches
                    << "\n(each refusal with its reason is in refusals.log of the drive folder)";
    }
    return held;
  }

 private:
  void WatchDrivesOf(const std::string& station_folder, WatchFrom from) {
    Station station;
    std::string reason;
    if (!LoadStation(station_folder, &station, &reason)) {
      ADD_FAILURE() << "the refusal rule cannot watch the station at " << station_folder << ": "
                    << reason;
      return;
    }
    for (const StationDrive& drive : station.drives) {
      Watch(StationDriveFolder(station_folder, drive), from);
    }
  }

  std::map<std::string, RefusalRecord> records_;
  std::vector<std::string> stations_;
};

}  // namespace sim::testing
