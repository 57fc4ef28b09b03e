#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/settings/production_setting.h"

namespace station::ui::testing {

// A record as its setting file holds it: every key and value Save writes, read back from the
// file, so two records compare by what a station would store.
inline std::map<std::string, std::string> SavedKeys(const CProductionSetting& record) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  platform::ScopedProgramFolder program(folder.path());
  CProductionSetting copy = record;
  std::string path = folder.File("setting.dat");
  EXPECT_EQ(copy.Save(path), 1) << path;
  std::map<std::string, std::string> keys;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// The keys whose values differ, "key: before -> after" each.
inline std::map<std::string, std::string> ChangedKeys(const CProductionSetting& before,
                                                      const CProductionSetting& after) {
  std::map<std::string, std::string> a = SavedKeys(before);
  std::map<std::string, std::string> b = SavedKeys(after);
  std::map<std::string, std::string> changed;
  for (const auto& [key, value] : b) {
    const auto it = a.find(key);
    const std::string old = it == a.end() ? "<none>" : it->second;
    if (old != value) changed[key] = old + " -> " + value;
  }
  for (const auto& [key, value] : a) {
    if (b.count(key) == 0) changed[key] = value + " -> <none>";
  }
  return changed;
}

}  // namespace station::ui::testing
