#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/drive_config.h"
#include "sim/station.h"
#include "sim_station_support.h"
#include "station/device/hub_manager.h"

namespace station::testing {

// The drive folder's name of each slot ("" for an empty slot), for tables of expected slots.
inline std::vector<std::string> SlotNames(const UsbPortTable& table) {
  std::vector<std::string> names;
  for (const UsbPortRecord& slot : table) {
    if (slot.valid == 0) {
      names.emplace_back();
      continue;
    }
    std::string path = slot.device_path;
    if (path.starts_with("sim:")) path.erase(0, 4);
    names.push_back(std::filesystem::path(path).filename().string());
  }
  return names;
}

// 16 slot names with the given ones at the front.
inline std::vector<std::string> Slots(std::vector<std::string> front) {
  front.resize(kUsbPortTableSlots);
  return front;
}

// The "INQU" commands a simulated drive with tracing on has answered (or failed) so far.
inline size_t InquiriesSeen(const std::string& drive_folder) {
  std::ifstream in(std::filesystem::path(drive_folder) / std::string(sim::kTraceFileName));
  size_t count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" 49 4E 51 55 ") != std::string::npos) ++count;
  }
  return count;
}

// A traced drive with its own configuration, made in a folder of the station.
inline std::string MakeTracedDrive(const SimStation& station, const std::string& relative,
                                   sim::DriveConfig config = {}) {
  config.trace = true;
  std::string reason;
  const std::string folder = station.DriveFolder(relative);
  EXPECT_TRUE(sim::CreateDrive(folder, config, &reason)) << reason;
  return folder;
}

// Moves a plugged drive to another hub port: the same drive, seen somewhere else.
inline void MoveDrive(const SimStation& station, const std::string& from_hub, uint32_t from_port,
                      const std::string& to_hub, uint32_t to_port) {
  station.Update([&](sim::Station& loaded) {
    for (sim::StationDrive& drive : loaded.drives) {
      if (drive.hub == from_hub && drive.port == from_port) {
        drive.hub = to_hub;
        drive.port = to_port;
      }
    }
  });
}

}  // namespace station::testing
