#include "station/device/hub_config_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "station/device/file_helpers.h"

namespace station {

namespace {

constexpr const char* kHubName = "HubName";
constexpr const char* kHubConnects = "HUBConnects";
constexpr const char* kHubPrefix = "\\\\.\\";
constexpr uint32_t kValueBuffer = 512;
constexpr uint32_t kDefaultPortCount = 4;

std::string KeyName(const char* stem, size_t index) {
  return std::string(stem) + "_" + std::to_string(index);
}

std::string ReadValue(const char* section, const std::string& key, const std::string& file) {
  char buffer[kValueBuffer];
  platform::GetPrivateProfileString(section, key.c_str(), "", buffer, sizeof buffer, file.c_str());
  return buffer;
}

// n of a "<stem>_<n>" key (any letter case, as the profile functions compare); none for other
// keys.
std::optional<size_t> StemIndex(const std::string& key, std::string_view stem) {
  const size_t digits = key.size() > stem.size() + 1 ? key.size() - stem.size() - 1 : 0;
  if (digits == 0 || digits > 9 || key[stem.size()] != '_') return std::nullopt;
  for (size_t i = 0; i < stem.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(key[i])) != stem[i]) return std::nullopt;
  }
  size_t index = 0;
  for (size_t i = stem.size() + 1; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return std::nullopt;
    index = index * 10 + static_cast<size_t>(key[i] - '0');
  }
  return index;
}

std::optional<size_t> HubIndex(const std::string& key) {
  return StemIndex(key, "HUB");
}

// The names of the section's keys, the buffer grown until the list fits.
std::vector<std::string> KeysOf(const char* section, const std::string& file) {
  for (uint32_t size = 4096;; size *= 4) {
    std::vector<char> buffer(size);
    uint32_t n =
        platform::GetPrivateProfileString(section, nullptr, "", buffer.data(), size, file.c_str());
    if (n == size - 2 && size < (1u << 26)) continue;
    std::vector<std::string> keys;
    for (uint32_t at = 0; at < n && buffer[at] != '\0';) {
      keys.emplace_back(&buffer[at]);
      at += static_cast<uint32_t>(keys.back().size()) + 1;
    }
    return keys;
  }
}

bool Write(const char* section, const std::string& key, const std::string& value,
           const std::string& file) {
  return platform::WritePrivateProfileString(section, key.c_str(), value.c_str(), file.c_str());
}

// Whether the profile functions give `value` back as written: no line break (the writer refuses
// one), no blank at either end (the reader trims it) and no pair of quotes around it (the reader
// takes them off). A value read from a damaged file can break each: a lone carriage return, a
// zero byte or the buffer's end cutting it before a blank, quotes written twice. Taking such a
// value would leave a map that does not save, or does not read back as it was saved.
bool Writable(const std::string& value) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f\x1a";
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  if (!value.empty() && (kBlanks.find(value.front()) != std::string_view::npos ||
                         kBlanks.find(value.back()) != std::string_view::npos)) {
    return false;
  }
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return !quoted;
}

bool LoadSlots(const char* stem, char separator, const std::string& file,
               HubConfigFile::SlotList& slots) {
  if (!FindFile(file, false)) return true;
  for (size_t i = 0; i < kHubMapSlots; ++i) {
    std::string value = ReadValue(kHubName, KeyName(stem, i), file);
    if (std::count(value.begin(), value.end(), separator) != 1 || !Writable(value)) continue;
    if (std::find(slots.begin(), slots.end(), value) != slots.end()) continue;
    slots[i] = value;
  }
  return true;
}

bool SaveSlots(const char* stem, const HubConfigFile::SlotList& slots, const std::string& file) {
  bool ok = true;
  for (size_t i = 0; i < kHubMapSlots; ++i) {
    ok = Write(kHubName, KeyName(stem, i), slots[i], file) && ok;
  }
  return ok;
}

}  // namespace

bool HubConfigFile::LearnHub(const std::string& name, uint32_t port_count) {
  if (hub_ports_.count(name) != 0) return false;
  hubs_.push_back(name);
  hub_ports_[name] = port_count;
  return true;
}

bool HubConfigFile::Open(const std::string& path) {
  if (path.empty()) return false;
  path_ = path;
  if (!FileExists(path)) return false;
  Clear();
  return Load();
}

bool HubConfigFile::Load() {
  LoadHubs();
  LoadPorts();
  LoadPortTraces();
  return true;
}

bool HubConfigFile::LoadHubs() {
  if (!FindFile(path_, false)) return true;
  for (size_t i = 0; i < kHubMapMaxHubs; ++i) {
    std::string key = KeyName("HUB", i);
    std::string name = ReadValue(kHubName, key, path_);
    if (name.empty()) continue;
    if (name.rfind(kHubPrefix, 0) != 0) name = kHubPrefix + name;
    if (!Writable(name)) continue;
    uint32_t count =
        platform::GetPrivateProfileInt(kHubConnects, key.c_str(), kDefaultPortCount, path_.c_str());
    if (count == 0 || count > kHubMapMaxPorts) continue;
    LearnHub(name, count);
  }
  return true;
}

bool HubConfigFile::LoadPorts() {
  return LoadSlots("PORT", '-', path_, ports_);
}

bool HubConfigFile::LoadPortTraces() {
  return LoadSlots("PORTTRACE", '@', path_, traces_);
}

bool HubConfigFile::WriteTo(const std::string& file) const {
  if (file.empty() || !FindFile(file, true)) return false;
  std::vector<std::pair<std::string, uint32_t>> saved;  // the hubs the map knows, at most 32
  for (const std::string& hub : hubs_) {
    auto count = hub_ports_.find(hub);
    if (count == hub_ports_.end()) continue;  // not usable without its port count
    if (saved.size() == kHubMapMaxHubs) break;
    saved.emplace_back(hub, count->second);
  }
  bool ok = true;
  // Every HUB_<n> key the file holds is blanked, so that hubs taken off the list stay off; one pass
  // in key order per section writes the saved hubs and blanks the rest.
  for (const char* section : {kHubName, kHubConnects}) {
    std::set<size_t> indexes;
    for (size_t i = 0; i < std::max<size_t>(10, saved.size()); ++i) indexes.insert(i);
    for (const std::string& key : KeysOf(section, file)) {
      if (std::optional<size_t> index = HubIndex(key)) indexes.insert(*index);
    }
    for (size_t i : indexes) {
      std::string value;
      if (i < saved.size()) {
        value = section == kHubName ? saved[i].first : std::to_string(saved[i].second);
      }
      ok = Write(section, KeyName("HUB", i), value, file) && ok;
    }
  }
  ok = SaveSlots("PORT", ports_, file) && ok;
  ok = SaveSlots("PORTTRACE", traces_, file) && ok;
  return ok;
}

bool HubConfigFile::Save() {
  return WriteTo(path_);
}

bool HubConfigFile::SaveAs(const std::string& path) {
  path_ = path;
  return WriteTo(path_);
}

bool HubConfigFile::Import(const std::string& source) {
  HubConfigFile imported;
  if (!imported.Open(source)) return false;
  hubs_ = std::move(imported.hubs_);
  hub_ports_ = std::move(imported.hub_ports_);
  ports_ = std::move(imported.ports_);
  traces_ = std::move(imported.traces_);
  return Save();
}

bool HubConfigFile::Export(const std::string& target) const {
  return WriteTo(target);
}

bool BlankHubMapKeys(const std::string& path) {
  if (path.empty()) return false;
  if (!FileExists(path)) return true;
  // The keys the map reads back, and every other numbered one the section lists (a damaged key
  // may be listed under another name than it is read by: both are covered).
  std::set<std::string> keys;
  for (size_t i = 0; i < kHubMapMaxHubs; ++i) keys.insert(KeyName("HUB", i));
  for (size_t i = 0; i < kHubMapSlots; ++i) {
    keys.insert(KeyName("PORT", i));
    keys.insert(KeyName("PORTTRACE", i));
  }
  for (const std::string& key : KeysOf(kHubName, path)) {
    if (StemIndex(key, "HUB") || StemIndex(key, "PORT") || StemIndex(key, "PORTTRACE")) {
      keys.insert(key);
    }
  }
  bool ok = true;
  for (const std::string& key : keys) {
    if (ReadValue(kHubName, key, path).empty()) continue;
    ok = Write(kHubName, key, "", path) && ok;
  }
  return ok;
}

void HubConfigFile::Clear() {
  hubs_.clear();
  hub_ports_.clear();
  ports_.fill(std::string());
  traces_.fill(std::string());
}

}  // namespace station
