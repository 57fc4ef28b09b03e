#pragma once

// What the runner's tests share: a clock for many ports' threads, the station data with the
// simulator's small flash part, stations of such drives, a preload tree and a CD image.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/per_thread_clock.h"
#include "sim/drive_config.h"
#include "sim/production_flash.h"
#include "sim/station.h"
#include "station/settings/production_setting.h"

namespace station_tools::testing {

using platform::testing::PerThreadFakeClock;

// The station's data with the small part every test drive has.
inline bool MakeRunData(const std::string& folder, std::string* reason) {
  std::error_code error;
  std::filesystem::copy(STATION_DATA_FOLDER, folder, std::filesystem::copy_options::recursive,
                        error);
  if (error) {
    *reason = "cannot copy the station data: " + error.message();
    return false;
  }
  std::ifstream part(SIM_FLASH_PART_FILE);
  std::ofstream(folder + "/FlashDatabase.ini", std::ios::app) << part.rdbuf();
  return true;
}

// The small part under another section, ID, maker, die count or INT list: the same geometry for
// drives of a second part. Empty arguments keep the small part's value.
inline std::string SmallPartVariant(const std::string& section, const std::string& flash_id,
                                    uint32_t dies, const std::string& vendor = "",
                                    const std::string& int_list = "") {
  std::ifstream part(SIM_FLASH_PART_FILE);
  std::string text = "\n";
  std::string line;
  bool in_section = false;
  while (std::getline(part, line)) {
    if (!line.empty() && line[0] == '[') {
      in_section = true;
      line = "[" + section + "]";
    } else if (!in_section) {
      continue;  // the file's own comment
    } else if (line.rfind("FlashID=", 0) == 0) {
      line = "FlashID=" + flash_id;
    } else if (line.rfind("Die=", 0) == 0) {
      line = "Die=" + std::to_string(dies);
    } else if (line.rfind("Vendor=", 0) == 0 && !vendor.empty()) {
      line = "Vendor=" + vendor;
    } else if (line.rfind("INT=", 0) == 0 && !int_list.empty()) {
      line = "INT=" + int_list;
    } else if (line.rfind("Feature=", 0) == 0) {
      continue;  // the small part's own description
    }
    text += line + "\n";
  }
  return text;
}

// The simulated chips answer the small part's ID, each byte as the part database spells it.
inline const std::vector<uint8_t> kSmallPartChipId = {0xAD, 0xD7, 0x94, 0x32, 0x76, 0x56};
// The small part with two dies to a chip enable, appended to a part database by AddTwoDiePart.
inline const std::vector<uint8_t> kTwoDieChipId = {0xAD, 0xD7, 0x95, 0x32, 0x76, 0x56};
inline void AddTwoDiePart(const std::string& database) {
  std::ofstream(database, std::ios::app)
      << SmallPartVariant("SIMH64M2D2-ADD7953276", "ADD795327656", 2);
}

// A ZE270 drive of the small part.
inline sim::DriveConfig RunDrive() {
  sim::DriveConfig config;
  config.model = "ZE270";
  config.flash = sim::ProductionFlash();
  config.flash.chip_id = {0xAD, 0xD7, 0x94, 0x32, 0x76, 0x56};
  return config;
}

inline bool MakeStation(const std::string& folder, uint32_t hubs, uint32_t drives,
                        std::string* reason) {
  sim::StationLayout layout;
  layout.hubs = hubs;
  layout.ports = 4;
  layout.drives = drives;
  layout.model = "ZE270";
  layout.drive_configs = {RunDrive()};
  return sim::CreateStationLayout(folder, layout, reason);
}

// The preload tree: nested folders, a file of many bytes, an empty file, a name with blanks;
// a folder whose name begins with '.' is left out by the copy.
inline constexpr size_t kPreloadFiles = 4;
inline void MakePreloadTree(const std::string& root) {
  std::filesystem::create_directories(root + "/Docs/Deep");
  std::filesystem::create_directories(root + "/.cache");
  std::string bytes;
  for (uint32_t i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xFF);
  std::ofstream(root + "/data.bin", std::ios::binary) << bytes;
  std::ofstream(root + "/Docs/read me.txt") << "the station's preload\n";
  std::ofstream(root + "/Docs/Deep/empty.txt");
  std::ofstream(root + "/Docs/Deep/last.txt") << "deep\n";
  std::ofstream(root + "/.cache/never") << "not copied\n";
}

inline void WriteCdImage(const std::string& path) {
  std::string bytes;
  for (uint32_t i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7 + i / 512) & 0xFF);
  std::ofstream(path, std::ios::binary) << bytes;
}

// The station data's setting file.
inline station::CProductionSetting BaseSettings(const std::string& data) {
  station::CProductionSetting settings;
  std::string path = data + "/setting_file/setting.dat";
  settings.Load(path);
  return settings;
}

}  // namespace station_tools::testing
