#include "station/settings/station_file_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "hollin/flash_db_index.h"
#include "platform/profile.h"
#include "station/settings/production_setting.h"
#include "station/settings/station_config.h"

namespace station {

namespace {

constexpr uint32_t kListSize = 1 << 16;
constexpr uint32_t kValueSize = 4096;

// The serial settings a counted serial comes from: without one, a drive could get serial "0".
constexpr const char* kSerialKeys[] = {"SNType", "UserDefineSN", "SNStart", "SNEnd",
                                       "serialNumber"};

// The keys of a part record the device's run is built from: its maker, cell type, geometry,
// address cycles, interface, page-group type and the INT list. A part without its FlashID or Die
// still has what stands in for them (the section's ID prefix, one die).
constexpr const char* kPartKeys[] = {
    "Vendor",        "MLC",           "Planes",    "PageSize",
    "Blocks",        "Pagesperblock", "Sparesize", "ColumnAddrCycles",
    "RowAddrCycles", "Interface",     "PLM",       "INT"};

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The names of a zero-separated list as the profile functions give it.
std::vector<std::string> SplitList(const std::vector<char>& list, uint32_t length) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < length && list[at] != '\0') {
    const std::string name(&list[at]);
    names.push_back(name);
    at += name.size() + 1;
  }
  return names;
}

std::vector<std::string> Sections(const std::string& path) {
  std::vector<char> list(kListSize, '\0');
  const uint32_t length =
      platform::GetPrivateProfileString(nullptr, nullptr, "", list.data(), kListSize, path.c_str());
  return SplitList(list, length);
}

bool HasSection(const std::string& path, const char* section) {
  const std::vector<std::string> sections = Sections(path);
  return std::any_of(sections.begin(), sections.end(),
                     [&](const std::string& name) { return EqualsNoCase(name, section); });
}

// Whether the section holds the key with a value: "Blocks=" at a file's cut end holds none.
bool HasValue(const std::string& path, const std::string& section, const char* key) {
  std::vector<char> value(kValueSize, '\0');
  return platform::GetPrivateProfileString(section.c_str(), key, "", value.data(), kValueSize,
                                           path.c_str()) != 0;
}

// Whether the section holds the key at all, with or without a value.
bool HasKey(const std::string& path, const std::string& section, const std::string& key) {
  std::vector<char> list(kListSize, '\0');
  const uint32_t length = platform::GetPrivateProfileString(section.c_str(), nullptr, "",
                                                            list.data(), kListSize, path.c_str());
  const std::vector<std::string> keys = SplitList(list, length);
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& name) { return EqualsNoCase(name, key); });
}

}  // namespace

std::vector<StationFileFinding> CheckSettingFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  const std::string name = NameOf(path);
  if (!HasSection(path, kSettingSection)) {
    return {{true, name + " is not a setting file: it has no \"" + std::string(kSettingSection) +
                       "\" section"}};
  }
  std::vector<StationFileFinding> findings;
  std::vector<std::string> missing;
  for (const std::string& key : CProductionSetting::SavedKeys()) {
    if (!HasKey(path, kSettingSection, key)) missing.push_back(key);
  }
  if (!missing.empty()) {
    findings.push_back({false, name + " lacks " + std::to_string(missing.size()) +
                                   " of the keys it should hold, the first: " + missing.front()});
  }
  std::string serial;
  for (const char* key : kSerialKeys) {
    if (std::find(missing.begin(), missing.end(), key) == missing.end()) continue;
    serial += (serial.empty() ? "" : ", ") + std::string(key);
  }
  if (!serial.empty()) {
    findings.push_back({true, name + " lacks its serial settings (" + serial +
                                  "): no drive is given a serial from what it does not hold"});
  }
  return findings;
}

std::vector<StationFileFinding> CheckStationConfigFile(const std::string& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
    return {{false, kLostSettingText}};
  }
  if (!HasSection(path, kConfigSection)) {
    return {{false, NameOf(path) + " has no \"" + std::string(kConfigSection) +
                        "\" section: every start-up value is its default"}};
  }
  return {};
}

std::vector<StationFileFinding> CheckPartDatabase(const std::string& path) {
  std::vector<StationFileFinding> findings;
  const std::optional<std::vector<hollin::FlashDbSection>> sections =
      hollin::ReadFlashDbSections(path);
  if (!sections) return findings;
  for (const hollin::FlashDbSection& section : *sections) {
    std::vector<const char*> missing;
    for (const char* key : kPartKeys) {
      if (!HasValue(path, section.name, key)) missing.push_back(key);
    }
    if (missing.empty()) continue;
    findings.push_back({false, NameOf(path) + " [" + section.name + "] lacks " +
                                   std::to_string(missing.size()) +
                                   " of the keys the device needs, the first: " + missing.front()});
  }
  return findings;
}

}  // namespace station
