/*
 * Converts a Station record to INI text and back. Loading sends each section to the key table of
 * its kind, where each key has a reader that stores the value in one field; saving sets the same
 * keys one by one. ValidateStation guards both directions: after parsing, before the caller gets
 * the record, and before a write. The tables and DocumentFromStation must name the same keys,
 * because a key that is written but absent from its table makes the next load fail.
 */
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ini_file.h"
#include "number_text.h"
#include "sim/station.h"

// station.ini: [station], one [controller.NAME] per host controller, one [hub.NAME] per hub and
// one [drive.HUB.PORT] per drive, each on the port its section names.
namespace sim {

namespace {

namespace fs = std::filesystem;

std::string StationPath(const std::string& folder) {
  return (fs::path(folder) / kStationFileName).string();
}

// Writes four upper-case digits, highest first, keeping leading zeros: 0x2AF gives "0x02AF".
std::string Hex16(uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0x0F];
  return text;
}

// Reads one value of a section into the record; false when the text is not a valid value.
template <typename Record>
using ValueReader = std::function<bool(std::string_view, Record&)>;

// Captures which field to fill, not a record, so one reader serves every record of its type. Any
// text is accepted, empty text included.
template <typename Record>
ValueReader<Record> Text(std::string Record::*field) {
  return [field](std::string_view value, Record& record) {
    record.*field = std::string(value);
    return true;
  };
}

// A value that does not parse leaves the field as it was and returns false, which ReadEntries
// turns into a message.
template <typename Record>
ValueReader<Record> Number(uint32_t Record::*field) {
  return [field](std::string_view value, Record& record) {
    std::optional<uint32_t> parsed = ParseUnsigned(value);
    if (parsed) record.*field = *parsed;
    return parsed.has_value();
  };
}

// The limit passed to the parser makes the narrowing cast lossless: 65535 is stored, 65536 is
// refused.
template <typename Record>
ValueReader<Record> Word(uint16_t Record::*field) {
  return [field](std::string_view value, Record& record) {
    std::optional<uint32_t> parsed = ParseUnsigned(value, 0xFFFF);
    if (parsed) record.*field = static_cast<uint16_t>(*parsed);
    return parsed.has_value();
  };
}

template <typename Record>
ValueReader<Record> Flag(bool Record::*field) {
  return [field](std::string_view value, Record& record) {
    std::optional<bool> parsed = ParseBool(value);
    if (parsed) record.*field = *parsed;
    return parsed.has_value();
  };
}

// Applies the entries in order and stops at the first bad one, so the record may be half filled on
// failure. Unknown keys are refused so that a misspelt one is not silently ignored. A key that is
// absent is no error here: its field keeps the value the record started with.
template <typename Record>
bool ReadEntries(const IniDocument::Section& section,
                 const std::map<std::string, ValueReader<Record>>& keys, Record& record,
                 std::string* reason) {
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

// The table is built on the first call and shared by later ones; the tables below work the same
// way.
const std::map<std::string, ValueReader<Station>>& StationKeys() {
  static const std::map<std::string, ValueReader<Station>> keys = {
      {"model", Text(&Station::model)}};
  return keys;
}

// The name is no key here, since it comes from the section heading; the same goes for hubs.
const std::map<std::string, ValueReader<StationController>>& ControllerKeys() {
  static const std::map<std::string, ValueReader<StationController>> keys = {
      {"ports", Number(&StationController::ports)}, {"usb3", Flag(&StationController::usb3)}};
  return keys;
}

const std::map<std::string, ValueReader<StationHub>>& HubKeys() {
  static const std::map<std::string, ValueReader<StationHub>> keys = {
      {"parent", Text(&StationHub::parent)},   {"port", Number(&StationHub::port)},
      {"ports", Number(&StationHub::ports)},   {"bcd_usb", Word(&StationHub::bcd_usb)},
      {"vid", Word(&StationHub::vendor_id)},   {"pid", Word(&StationHub::product_id)},
      {"serial", Text(&StationHub::serial)},   {"peer", Text(&StationHub::peer)},
      {"enabled", Flag(&StationHub::enabled)}, {"problem", Number(&StationHub::problem)},
  };
  return keys;
}

// Hub and port are missing from this table because ParseDriveSection takes them from the heading.
// Storage needs a reader of its own, as it maps words to an enum.
const std::map<std::string, ValueReader<StationDrive>>& DriveKeys() {
  static const std::map<std::string, ValueReader<StationDrive>> keys = {
      {"folder", Text(&StationDrive::folder)},
      {"plugged", Flag(&StationDrive::plugged)},
      {"vid", Word(&StationDrive::vendor_id)},
      {"pid", Word(&StationDrive::product_id)},
      {"serial", Text(&StationDrive::serial)},
      {"storage",
       [](std::string_view value, StationDrive& drive) {
         // The spelling must match exactly; "Disk" is refused.
         if (value != "disk" && value != "cdrom") return false;
         drive.storage = value == "disk" ? StationStorage::kDisk : StationStorage::kCdrom;
         return true;
       }},
  };
  return keys;
}

// "drive.HUB.PORT": the hub and port the drive is assigned to.
bool ParseDriveSection(std::string_view name, StationDrive* drive) {
  // The caller has already checked for the "drive." prefix, so cutting it off by length is valid.
  std::string_view rest = name.substr(std::string_view("drive.").size());
  // Splitting at the last dot lets a hub name contain dots: "drive.a.b.3" is port 3 of hub "a.b".
  size_t dot = rest.rfind('.');
  // Refuses a heading with no port part, such as "drive.hub1", and one with an empty hub, such as
  // "drive..3".
  if (dot == std::string_view::npos || dot == 0) return false;
  std::optional<uint32_t> port = ParseUnsigned(rest.substr(dot + 1));
  if (!port) return false;
  drive->hub = std::string(rest.substr(0, dot));
  drive->port = *port;
  return true;
}

// Parses into a local station and hands it over only when every section was read and the whole was
// validated, so a failed load leaves the caller's record unchanged.
bool StationFromDocument(const IniDocument& document, Station* station, std::string* reason) {
  Station parsed;
  for (const IniDocument::Section& section : document.sections()) {
    const std::string& name = section.name;
    bool read = false;
    if (name == "station") {
      read = ReadEntries(section, StationKeys(), parsed, reason);
    } else if (name.starts_with("controller.")) {
      // The reference is valid only until the next controller is added, because the vector may
      // move its elements; it is not used beyond this branch.
      StationController& controller = parsed.controllers.emplace_back();
      controller.name = name.substr(std::string_view("controller.").size());
      read = ReadEntries(section, ControllerKeys(), controller, reason);
    } else if (name.starts_with("hub.")) {
      StationHub& hub = parsed.hubs.emplace_back();
      hub.name = name.substr(std::string_view("hub.").size());
      read = ReadEntries(section, HubKeys(), hub, reason);
    } else if (name.starts_with("drive.")) {
      StationDrive& drive = parsed.drives.emplace_back();
      if (!ParseDriveSection(name, &drive)) {
        *reason = "line " + std::to_string(section.line) + ": a drive section is [drive.HUB.PORT]";
        return false;
      }
      read = ReadEntries(section, DriveKeys(), drive, reason);
    } else {
      *reason = "line " + std::to_string(section.line) + ": unexpected section [" + name + "]";
      return false;
    }
    // ReadEntries has already filled in the reason.
    if (!read) return false;
  }
  // Runs after the last section, since only then is the record whole.
  if (!ValidateStation(parsed, reason)) return false;
  *station = std::move(parsed);
  return true;
}

// Writes every field, even one that holds its default, so the file shows the full state. It checks
// nothing itself; both callers validate the station first.
IniDocument DocumentFromStation(const Station& station) {
  IniDocument document;
  document.Set("station", "model", station.model);
  for (const StationController& controller : station.controllers) {
    std::string section = "controller." + controller.name;
    document.Set(section, "ports", std::to_string(controller.ports));
    document.Set(section, "usb3", controller.usb3 ? "yes" : "no");
  }
  for (const StationHub& hub : station.hubs) {
    std::string section = "hub." + hub.name;
    document.Set(section, "parent", hub.parent);
    document.Set(section, "port", std::to_string(hub.port));
    document.Set(section, "ports", std::to_string(hub.ports));
    document.Set(section, "bcd_usb", Hex16(hub.bcd_usb));
    document.Set(section, "vid", Hex16(hub.vendor_id));
    document.Set(section, "pid", Hex16(hub.product_id));
    document.Set(section, "serial", hub.serial);
    document.Set(section, "peer", hub.peer);
    document.Set(section, "enabled", hub.enabled ? "yes" : "no");
    document.Set(section, "problem", std::to_string(hub.problem));
  }
  for (const StationDrive& drive : station.drives) {
    // The reverse of ParseDriveSection: port 3 of hub1 becomes "drive.hub1.3". Two drives on the
    // same port would get the same section name.
    std::string section = "drive." + drive.hub + "." + std::to_string(drive.port);
    document.Set(section, "folder", drive.folder);
    document.Set(section, "plugged", drive.plugged ? "yes" : "no");
    document.Set(section, "vid", Hex16(drive.vendor_id));
    document.Set(section, "pid", Hex16(drive.product_id));
    document.Set(section, "serial", drive.serial);
    document.Set(section, "storage", drive.storage == StationStorage::kDisk ? "disk" : "cdrom");
  }
  return document;
}

}  // namespace

bool LoadStation(const std::string& folder, Station* station, std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  IniDocument document;
  if (!ReadFolderIniFile(folder, kStationFileName, "station", &document, reason)) return false;
  // Puts the path of the file in front of the parser's message, which by itself gives at most a
  // line number.
  if (!StationFromDocument(document, station, reason)) {
    *reason = StationPath(folder) + ", " + *reason;
    return false;
  }
  return true;
}

// Replaces the station file without asking whether one exists, and does not create the folder. A
// station that fails validation is refused before the file is touched.
bool SaveStation(const std::string& folder, const Station& station, std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  if (!ValidateStation(station, reason)) return false;
  return WriteIniFile(StationPath(folder), DocumentFromStation(station), reason);
}

// For a new station only: unlike SaveStation, it makes the folder and refuses to replace a station
// file.
bool CreateStation(const std::string& folder, const Station& station, std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  // Comes before the folder is made, so an invalid station leaves no empty folder behind.
  if (!ValidateStation(station, reason)) return false;
  std::error_code error;
  // A folder that exists is no error; CreateStationLayout has already put the drives in it by the
  // time it calls here.
  fs::create_directories(folder, error);
  if (error) {
    *reason = "cannot create " + folder + ": " + error.message();
    return false;
  }
  if (fs::exists(StationPath(folder), error)) {
    *reason = folder + " already holds a simulated station";
    return false;
  }
  return WriteIniFile(StationPath(folder), DocumentFromStation(station), reason);
}

}  // namespace sim
