/*
 * Turns station.ini into a Station and back, and guards the file against concurrent changes. On
 * loading, each section's name selects a key table that fills one structure, and the result is
 * validated as a whole before the caller sees it. Saving, updating and creating validate too, then
 * write while holding the folder's lock. The key tables and DocumentFromStation describe the same
 * format from two sides, so a new field needs a line in both.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "folder_lock.h"
#include "ini_record.h"
#include "number_text.h"
#include "reason.h"
#include "sim/station.h"

// station.ini: [station], one [controller.NAME] per host controller, one [hub.NAME] per hub and
// one [drive.HUB.PORT] per drive, each on the port its section names.
namespace sim {

namespace {

namespace fs = std::filesystem;

std::string StationPath(const std::string& folder) {
  return (fs::path(folder) / kStationFileName).string();
}

// Writes four digits whatever the value, highest first: 0x0210 gives the digits 0, 2, 1 and 0.
std::string Hex16(uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0x0F];
  return text;
}

// The table is built on the first call and shared by later ones; the language makes that first
// initialization thread-safe. The other key tables work the same way.
const IniKeys<Station>& StationKeys() {
  static const IniKeys<Station> keys = {{"model", IniText(&Station::model)}};
  return keys;
}

const IniKeys<StationController>& ControllerKeys() {
  static const IniKeys<StationController> keys = {{"ports", IniNumber(&StationController::ports)},
                                                  {"usb3", IniFlag(&StationController::usb3)}};
  return keys;
}

// The hub's name is not a key, as it comes from the section's name.
const IniKeys<StationHub>& HubKeys() {
  static const IniKeys<StationHub> keys = {
      {"parent", IniText(&StationHub::parent)},
      {"port", IniNumber(&StationHub::port)},
      {"ports", IniNumber(&StationHub::ports)},
      {"bcd_usb", IniSmallNumber(&StationHub::bcd_usb)},
      {"vid", IniSmallNumber(&StationHub::vendor_id)},
      {"pid", IniSmallNumber(&StationHub::product_id)},
      {"serial", IniText(&StationHub::serial)},
      {"peer", IniText(&StationHub::peer)},
      {"enabled", IniFlag(&StationHub::enabled)},
      {"problem", IniNumber(&StationHub::problem)},
  };
  return keys;
}

// Hub and port are missing here because ParseDriveSection takes them from the section's name.
const IniKeys<StationDrive>& DriveKeys() {
  static const IniKeys<StationDrive> keys = {
      {"folder", IniText(&StationDrive::folder)},
      {"plugged", IniFlag(&StationDrive::plugged)},
      {"vid", IniSmallNumber(&StationDrive::vendor_id)},
      {"pid", IniSmallNumber(&StationDrive::product_id)},
      {"serial", IniText(&StationDrive::serial)},
      {"storage",
       [](std::string_view value, StationDrive& drive) {
         // Only these two words in lower case are accepted, the same two that DocumentFromStation
         // writes.
         if (value != "disk" && value != "cdrom") return false;
         drive.storage = value == "disk" ? StationStorage::kDisk : StationStorage::kCdrom;
         return true;
       }},
  };
  return keys;
}

// "drive.HUB.PORT": the hub and port the drive is assigned to.
bool ParseDriveSection(std::string_view name, StationDrive* drive) {
  // The caller has already matched the "drive." prefix, so cutting it off stays within the name.
  std::string_view rest = name.substr(std::string_view("drive.").size());
  // The last dot separates the port: "drive.hub1.3" leaves "hub1.3", which splits into hub "hub1"
  // and port 3. A dot left in the hub part is caught later, since no valid hub or controller name
  // contains one.
  size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::optional<uint32_t> port = ParseUnsigned(rest.substr(dot + 1));
  if (!port) return false;
  drive->hub = std::string(rest.substr(0, dot));
  drive->port = *port;
  return true;
}

bool StationFromDocument(const IniDocument& document, Station* station, std::string* reason) {
  // Everything is read into a local station, so a failure at any section leaves the caller's
  // station as it was.
  Station parsed;
  for (const IniDocument::Section& section : document.sections()) {
    const std::string& name = section.name;
    bool read = false;
    if (name == "station") {
      read = ReadIniSection(section, StationKeys(), parsed, reason);
    } else if (name.starts_with("controller.")) {
      // The reference is good only until the vector grows again, so it is used within this pass of
      // the loop alone.
      StationController& controller = parsed.controllers.emplace_back();
      controller.name = name.substr(std::string_view("controller.").size());
      read = ReadIniSection(section, ControllerKeys(), controller, reason);
    } else if (name.starts_with("hub.")) {
      StationHub& hub = parsed.hubs.emplace_back();
      hub.name = name.substr(std::string_view("hub.").size());
      read = ReadIniSection(section, HubKeys(), hub, reason);
    } else if (name.starts_with("drive.")) {
      StationDrive& drive = parsed.drives.emplace_back();
      if (!ParseDriveSection(name, &drive)) {
        *reason = "line " + std::to_string(section.line) + ": a drive section is [drive.HUB.PORT]";
        return false;
      }
      read = ReadIniSection(section, DriveKeys(), drive, reason);
    } else {
      *reason = "line " + std::to_string(section.line) + ": unexpected section [" + name + "]";
      return false;
    }
    if (!read) return false;
  }
  // Validation waits until all sections are read, because a drive or hub may name a parent whose
  // section comes later in the file.
  if (!ValidateStation(parsed, reason)) return false;
  *station = std::move(parsed);
  return true;
}

// Expects a validated station. Values are written in the forms the key tables read back: yes or no
// for flags, hexadecimal for ids and versions, decimal for counts and ports.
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
    // The section is unique because CheckPorts allows one device a port; two drives on the same
    // port would overwrite each other's keys.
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

// The caller's station is replaced only once the file has been parsed and validated.
bool LoadStation(const std::string& folder, Station* station, std::string* reason) {
  return LoadFolderIniRecord(
      folder, kStationFileName, "station",
      [station](const IniDocument& document, std::string* problem) {
        return StationFromDocument(document, station, problem);
      },
      reason);
}

// Replaces the file with the given station whatever it held before. A change based on the current
// contents belongs in UpdateStation, which reads under the same lock it writes under.
bool SaveStation(const std::string& folder, const Station& station, std::string* reason_out) {
  Reason reason(reason_out);
  if (!ValidateStation(station, reason)) return false;
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  // The lock lives in a local variable, so it is held until the write has ended and released on
  // return.
  return lock && WriteIniFile(StationPath(folder), DocumentFromStation(station), reason);
}

// The callback runs with the lock held, so work that takes the station's lock must wait until this
// returns, as PlugDrive does with ReturnDrive. When the callback returns false, nothing is
// written.
bool UpdateStation(const std::string& folder,
                   const std::function<bool(Station&, std::string*)>& change,
                   std::string* reason_out) {
  Reason reason(reason_out);
  // Taken before the file is read: two updates that read first and locked later could both start
  // from the same contents, and the second write would drop the first change.
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  Station station;
  // The tests run left to right and stop at the first failure, so the callback sees only a station
  // that loaded, and its result is validated again before it is written.
  if (!lock || !LoadStation(folder, &station, reason) || !change(station, reason) ||
      !ValidateStation(station, reason)) {
    return false;
  }
  return WriteIniFile(StationPath(folder), DocumentFromStation(station), reason);
}

bool CreateStation(const std::string& folder, const Station& station, std::string* reason_out) {
  Reason reason(reason_out);
  if (!ValidateStation(station, reason)) return false;
  std::error_code error;
  // An existing folder is no error here. It has to be there before the lock on it is taken.
  fs::create_directories(folder, error);
  if (error) return reason.Fail("cannot create " + folder + ": " + error.message());
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  if (!lock) return false;
  // Looked up under the lock, so of two callers creating a station in the same folder the second
  // finds the first one's file and fails instead of overwriting it.
  if (fs::exists(StationPath(folder), error)) {
    return reason.Fail(folder + " already holds a simulated station");
  }
  return WriteIniFile(StationPath(folder), DocumentFromStation(station), reason);
}

}  // namespace sim
