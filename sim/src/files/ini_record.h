#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ini_file.h"
#include "number_text.h"

// Records kept as INI sections (drive.ini, station.ini): a table from key to a reader that puts
// the value's text into the record, and one loop that reads a section through such a table.
namespace sim {

// Reads one value into the record; false when the text is not a valid value.
template <typename Record>
using IniValueReader = std::function<bool(std::string_view, Record&)>;
template <typename Record>
using IniKeys = std::map<std::string, IniValueReader<Record>>;

template <typename Record>
IniValueReader<Record> IniText(std::string Record::*field) {
  return [field](std::string_view value, Record& record) {
    record.*field = std::string(value);
    return true;
  };
}

template <typename Record>
IniValueReader<Record> IniNumber(uint32_t Record::*field) {
  return [field](std::string_view value, Record& record) {
    std::optional<uint32_t> parsed = ParseUnsigned(value);
    if (parsed) record.*field = *parsed;
    return parsed.has_value();
  };
}

template <typename Record, typename Small>
IniValueReader<Record> IniSmallNumber(Small Record::*field) {
  return [field](std::string_view value, Record& record) {
    std::optional<uint32_t> parsed = ParseUnsigned(value, std::numeric_limits<Small>::max());
    if (parsed) record.*field = static_cast<Small>(*parsed);
    return parsed.has_value();
  };
}

template <typename Record>
IniValueReader<Record> IniFlag(bool Record::*field) {
  return [field](std::string_view value, Record& record) {
    std::optional<bool> parsed = ParseBool(value);
    if (parsed) record.*field = *parsed;
    return parsed.has_value();
  };
}

template <typename Record>
IniValueReader<Record> IniFourBytes(std::array<uint8_t, 4> Record::*field) {
  return [field](std::string_view value, Record& record) {
    std::optional<std::array<uint8_t, 4>> parsed = ParseFourBytes(value);
    if (parsed) record.*field = *parsed;
    return parsed.has_value();
  };
}

// Reads every entry of the section into the record. False with "line N: ..." for a key the table
// does not know or a value its reader refuses.
template <typename Record>
bool ReadIniSection(const IniDocument::Section& section, const IniKeys<Record>& keys,
                    Record& record, std::string* reason) {
  for (const IniDocument::Entry& entry : section.entries) {
    auto known = keys.find(entry.key);
    std::string where = "line " + std::to_string(entry.line) + ": ";
    if (known == keys.end()) {
      *reason = where + "unknown key \"" + entry.key + "\" in [" + section.name + "]";
      return false;
    }
    if (!known->second(entry.value, record)) {
      *reason = where + "bad value \"" + entry.value + "\" for " + entry.key;
      return false;
    }
  }
  return true;
}

// False with a reason naming the first section or key of `written` (what the writer puts in a
// file of this kind) that `read` lacks: a file that lost its end at a line break.
bool CheckIniComplete(const IniDocument& read, const IniDocument& written, std::string* reason);

// The one loader of the folder record files: reads `name` of the folder as ReadFolderIniFile
// does and hands the document to `from_document`; a reason from it gets the file's path put
// before it.
bool LoadFolderIniRecord(const std::string& folder, std::string_view name, std::string_view what,
                         const std::function<bool(const IniDocument&, std::string*)>& from_document,
                         std::string* reason);

}  // namespace sim
