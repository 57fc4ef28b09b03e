/*
 * Finds, plugs and unplugs drives and switches hubs in a station known by its folder. No state is
 * kept between calls: each loads the whole record and resolves the caller's hub text to a name,
 * and a change is made in that copy before SaveStation validates and writes it. A refusal before
 * the save leaves the station file as it was.
 */
#include <filesystem>

#include "sim/drive_config.h"
#include "sim/station.h"

// Changes to a station on file: each reads station.ini, changes one port or hub and writes it
// back in one rename, so a reader sees the station before or after the change.
namespace sim {

namespace {

// The port's owner by name, with the number of its ports; false when there is none.
bool FindPortOwner(const Station& station, std::string_view hub, std::string* name, uint32_t* ports,
                   std::string* reason) {
  *name = ResolveStationHub(station, hub);
  // Controllers and hubs both own ports, so both lists are searched. When neither holds the name,
  // *ports keeps the caller's value; the callers start it at 0, which makes CheckPort refuse every
  // port.
  for (const StationController& controller : station.controllers) {
    if (controller.name == *name) *ports = controller.ports;
  }
  for (const StationHub& known : station.hubs) {
    if (known.name == *name) *ports = known.ports;
  }
  if (name->empty()) {
    *reason = "the station has no hub or controller \"" + std::string(hub) + "\"";
    return false;
  }
  return true;
}

// Ports count from 1, so port 0 is refused, and an owner with 0 ports refuses all.
bool CheckPort(const std::string& name, uint32_t ports, uint32_t port, std::string* reason) {
  if (port >= 1 && port <= ports) return true;
  *reason =
      name + " has no port " + std::to_string(port) + " (it has " + std::to_string(ports) + ")";
  return false;
}

// Returns the entry whether or not it is plugged, so callers test that themselves. The pointer
// leads into station.drives and must not be used after an entry is added there.
StationDrive* FindDrive(Station& station, const std::string& hub, uint32_t port) {
  for (StationDrive& drive : station.drives) {
    if (drive.hub == hub && drive.port == port) return &drive;
  }
  return nullptr;
}

}  // namespace

bool DriveFolderOnPort(const std::string& station_folder, std::string_view hub, uint32_t port,
                       std::string* drive_folder, std::string* reason) {
  // The code below writes through reason without testing it, so a null pointer is swapped for a
  // local string.
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  Station station;
  if (!LoadStation(station_folder, &station, reason)) return false;
  std::string name = ResolveStationHub(station, hub);
  const StationDrive* drive = FindStationDrive(station, name, port);
  // An entry that is listed but unplugged counts as no drive. The message quotes the caller's text
  // because the resolved name may be empty.
  if (name.empty() || drive == nullptr || !drive->plugged) {
    *reason = "no drive is plugged into port " + std::to_string(port) + " of \"" +
              std::string(hub) + "\"";
    return false;
  }
  *drive_folder = StationDriveFolder(station_folder, *drive);
  return true;
}

// Plugs back the drive the port already has an entry for, with its folder as it was, or creates a
// new drive of the station's model when there is no entry.
bool PlugDrive(const std::string& station_folder, std::string_view hub, uint32_t port,
               std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  Station station;
  if (!LoadStation(station_folder, &station, reason)) return false;
  std::string name;
  uint32_t ports = 0;
  if (!FindPortOwner(station, hub, &name, &ports, reason) ||
      !CheckPort(name, ports, port, reason)) {
    return false;
  }
  // A hub occupies a port of its parent, and that port cannot take a drive as well.
  for (const StationHub& known : station.hubs) {
    if (known.parent == name && known.port == port) {
      *reason = "port " + std::to_string(port) + " of " + name + " carries hub " + known.name;
      return false;
    }
  }
  if (StationDrive* drive = FindDrive(station, name, port)) {
    if (drive->plugged) {
      *reason = "a drive is plugged into port " + std::to_string(port) + " of " + name + " already";
      return false;
    }
    drive->plugged = true;
    return SaveStation(station_folder, station, reason);
  }
  // The folder is named after the place: port 3 of hub1 gives "drives/hub1-3".
  StationDrive drive = MakeStationDrive(name, port, "drives/" + name + "-" + std::to_string(port));
  DriveConfig config;
  config.model = station.model;
  // The drive is created before it is listed, so a failed creation never reaches the station file.
  // If the save fails instead, the new folder stays on disk.
  if (!CreateDrive(StationDriveFolder(station_folder, drive), config, reason)) return false;
  station.drives.push_back(std::move(drive));
  return SaveStation(station_folder, station, reason);
}

// The entry stays in the station with its folder and serial and only the plugged flag is cleared,
// which lets PlugDrive bring the same drive back on that port.
bool UnplugDrive(const std::string& station_folder, std::string_view hub, uint32_t port,
                 std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  Station station;
  if (!LoadStation(station_folder, &station, reason)) return false;
  std::string name;
  uint32_t ports = 0;
  if (!FindPortOwner(station, hub, &name, &ports, reason) ||
      !CheckPort(name, ports, port, reason)) {
    return false;
  }
  StationDrive* drive = FindDrive(station, name, port);
  if (drive == nullptr || !drive->plugged) {
    *reason = "no drive is plugged into port " + std::to_string(port) + " of " + name;
    return false;
  }
  drive->plugged = false;
  return SaveStation(station_folder, station, reason);
}

bool SetHubEnabled(const std::string& station_folder, std::string_view hub, bool enabled,
                   std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  Station station;
  if (!LoadStation(station_folder, &station, reason)) return false;
  std::string name = ResolveStationHub(station, hub);
  // Only hubs are searched, so the name of a controller ends in the message below. The change
  // touches the one matching record; a peer half keeps its own setting.
  for (StationHub& known : station.hubs) {
    if (known.name != name) continue;
    known.enabled = enabled;
    return SaveStation(station_folder, station, reason);
  }
  *reason = "the station has no hub \"" + std::string(hub) + "\" (a root hub cannot be " +
            (enabled ? "enabled" : "disabled") + ")";
  return false;
}

}  // namespace sim
