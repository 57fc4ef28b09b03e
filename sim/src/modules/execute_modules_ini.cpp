/*
 * Carries the downloaded and started execute modules and the LED values between ExecuteModules and
 * the sections of an INI document. Reading takes one section at a time: IsExecuteModuleSection
 * tells whether a name belongs here, and ReadExecuteModuleSection checks the entries and stores
 * the result only when the whole section has passed. Writing sets entries just for the parts that
 * hold a value.
 */
#include "execute_modules_ini.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "config_checks.h"
#include "number_text.h"

namespace sim {

namespace {

constexpr std::string_view kDownloadedSection = "execute.downloaded";
constexpr std::string_view kStartedSection = "execute.started";
constexpr std::string_view kLedSection = "led";

// Gives eight digits with leading zeros, from the top four bits down: 0x1A2B becomes 0x00001A2B.
std::string Hex32(uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0x0F];
  return text;
}

bool ReadTags(std::string_view value, std::vector<std::string>* tags, std::string* reason) {
  std::vector<std::string> read = SplitList(value);
  if (read.empty() || read.size() > module_image::kMaxTags) {
    *reason = "a module offers 1 to " + std::to_string(module_image::kMaxTags) + " tags";
    return false;
  }
  for (const std::string& tag : read) {
    if (!CheckModuleTag(tag, reason)) return false;
    // The count includes the tag itself, so 1 means unique. The repeated search stays small
    // because kMaxTags bounds the list.
    if (std::count(read.begin(), read.end(), tag) != 1) {
      *reason = "module tag \"" + tag + "\" is listed twice";
      return false;
    }
  }
  *tags = std::move(read);
  return true;
}

// [led] bytes = a, b, c: the three values, each 0..255.
bool ReadLedSection(const IniDocument::Section& section, ExecuteModules* execute,
                    std::string* reason) {
  // Stays empty until a bytes entry passes, which tells a missing entry from three zeros.
  std::optional<std::array<uint8_t, 3>> led;
  for (const IniDocument::Entry& entry : section.entries) {
    const std::vector<std::string> items = SplitList(entry.value);
    std::array<uint8_t, 3> bytes{};
    // A wrong number of items turns good false before the loop starts, so items is not indexed
    // past its end: for 1, 2 the loop body does not run.
    bool good = entry.key == "bytes" && items.size() == bytes.size();
    for (size_t i = 0; good && i < bytes.size(); ++i) {
      const std::optional<uint32_t> value = ParseUnsigned(items[i], 0xFF);
      good = value.has_value();
      bytes[i] = static_cast<uint8_t>(value.value_or(0));
    }
    if (!good) {
      *reason = "line " + std::to_string(entry.line) + ": [led] takes bytes = three values 0..255";
      return false;
    }
    led = bytes;
  }
  if (!led) {
    *reason = "line " + std::to_string(section.line) + ": [led] needs bytes";
    return false;
  }
  execute->led = led;
  return true;
}

}  // namespace

bool IsExecuteModuleSection(std::string_view name) {
  return name == kDownloadedSection || name == kStartedSection || name == kLedSection;
}

// The caller must pass one of the three known sections. A name other than led and
// execute.downloaded ends up in the started module.
bool ReadExecuteModuleSection(const IniDocument::Section& section, ExecuteModules* execute,
                              std::string* reason) {
  if (section.name == kLedSection) return ReadLedSection(section, execute, reason);
  ModuleImageInfo info;
  // Flags record which keys were given, because 0 is an accepted value for version, length and crc
  // and cannot mark a missing one.
  bool has_tags = false;
  bool has_version = false;
  bool has_length = false;
  bool has_crc = false;
  for (const IniDocument::Entry& entry : section.entries) {
    std::string problem;
    bool good = false;
    if (entry.key == "tags") {
      good = ReadTags(entry.value, &info.tags, &problem);
      has_tags = true;
    } else if (entry.key == "version" || entry.key == "length" || entry.key == "crc") {
      const bool version = entry.key == "version";
      // The version is stored in 16 bits, so its limit is 65535. Without that limit the cast below
      // would turn 65536 into 0.
      std::optional<uint32_t> value = ParseUnsigned(entry.value, version ? 0xFFFF : UINT32_MAX);
      good = value.has_value();
      // Worded before the outcome is looked at; the text is used only when good is false.
      problem = "bad " + entry.key + " \"" + entry.value + "\"";
      if (version) {
        info.version = static_cast<uint16_t>(value.value_or(0));
        has_version = true;
      } else if (entry.key == "length") {
        info.length = value.value_or(0);
        has_length = true;
      } else {
        info.crc = value.value_or(0);
        has_crc = true;
      }
    } else {
      problem = "unknown key \"" + entry.key + "\"";
    }
    if (!good) {
      *reason = "line " + std::to_string(entry.line) + ": " + problem;
      return false;
    }
  }
  if (!has_tags || !has_version || !has_length || !has_crc) {
    *reason = "line " + std::to_string(section.line) + ": [" + section.name +
              "] needs tags, version, length and crc";
    return false;
  }
  (section.name == kDownloadedSection ? execute->downloaded : execute->started) = std::move(info);
  return true;
}

// Set overwrites keys that are already there and nothing is removed, so a section for an absent
// module stays if the document has one.
void WriteExecuteModuleSections(const ExecuteModules& execute, IniDocument* document) {
  // Points at the optionals to avoid copying the modules. The order here is the order of the
  // sections in a document that has neither yet.
  const std::pair<std::string_view, const std::optional<ModuleImageInfo>*> sections[] = {
      {kDownloadedSection, &execute.downloaded}, {kStartedSection, &execute.started}};
  for (const auto& [name, module] : sections) {
    if (!*module) continue;
    document->Set(name, "tags", JoinList((*module)->tags));
    document->Set(name, "version", std::to_string((*module)->version));
    document->Set(name, "length", std::to_string((*module)->length));
    document->Set(name, "crc", Hex32((*module)->crc));
  }
  if (execute.led) {
    const std::array<uint8_t, 3>& led = *execute.led;
    document->Set(
        kLedSection, "bytes",
        JoinList({std::to_string(led[0]), std::to_string(led[1]), std::to_string(led[2])}));
  }
}

}  // namespace sim
