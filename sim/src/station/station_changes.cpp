#include <filesystem>

#include "reason.h"
#include "sim/drive_config.h"
#include "sim/drive_faults.h"
#include "sim/station.h"

// Changes to a station on file: each reads station.ini, changes one port or hub and writes it
// back under the station folder's lock (UpdateStation), so that no change is lost to another and
// a reader sees the station before or after it.
namespace sim {

namespace {

StationDrive* FindDrive(Station& station, const std::string& hub, uint32_t port) {
  for (StationDrive& drive : station.drives) {
    if (drive.hub == hub && drive.port == port) return &drive;
  }
  return nullptr;
}

// What plugging and unplugging share: the port named by hub and number must exist. Hands the
// change the station and the name of the port's owner.
using PortChange = std::function<bool(Station&, const std::string& owner, std::string*)>;

bool ChangePort(const std::string& station_folder, std::string_view hub, uint32_t port,
                const PortChange& change, std::string* reason) {
  return UpdateStation(
      station_folder,
      [&](Station& station, std::string* problem) {
        const std::string owner = ResolveStationHub(station, hub);
        if (owner.empty()) {
          *problem = "the station has no hub or controller \"" + std::string(hub) + "\"";
          return false;
        }
        uint32_t ports = 0;
        for (const StationController& controller : station.controllers) {
          if (controller.name == owner) ports = controller.ports;
        }
        for (const StationHub& known : station.hubs) {
          if (known.name == owner) ports = known.ports;
        }
        if (port < 1 || port > ports) {
          *problem = owner + " has no port " + std::to_string(port) + " (it has " +
                     std::to_string(ports) + ")";
          return false;
        }
        return change(station, owner, problem);
      },
      reason);
}

}  // namespace

bool DriveFolderOnPort(const std::string& station_folder, std::string_view hub, uint32_t port,
                       std::string* drive_folder, std::string* reason_out) {
  Reason reason(reason_out);
  Station station;
  if (!LoadStation(station_folder, &station, reason)) return false;
  std::string name = ResolveStationHub(station, hub);
  const StationDrive* drive = FindStationDrive(station, name, port);
  if (name.empty() || drive == nullptr || !drive->plugged) {
    return reason.Fail("no drive is plugged into port " + std::to_string(port) + " of \"" +
                       std::string(hub) + "\"");
  }
  *drive_folder = StationDriveFolder(station_folder, *drive);
  return true;
}

bool PlugDrive(const std::string& station_folder, std::string_view hub, uint32_t port,
               std::string* reason) {
  std::string plugged_again;
  const bool plugged = ChangePort(
      station_folder, hub, port,
      [&](Station& station, const std::string& owner, std::string* problem) {
        const std::string where = "port " + std::to_string(port) + " of " + owner;
        for (const StationHub& known : station.hubs) {
          if (known.parent == owner && known.port == port) {
            *problem = where + " carries hub " + known.name;
            return false;
          }
        }
        if (StationDrive* drive = FindDrive(station, owner, port)) {
          if (drive->plugged) {
            *problem = "a drive is plugged into " + where + " already";
            return false;
          }
          drive->plugged = true;
          plugged_again = StationDriveFolder(station_folder, *drive);
          return true;
        }
        StationDrive drive =
            MakeStationDrive(owner, port, "drives/" + owner + "-" + std::to_string(port));
        DriveConfig config;
        config.model = station.model;
        config.pm_locked = true;
        if (!CreateDrive(StationDriveFolder(station_folder, drive), config, problem)) return false;
        station.drives.push_back(std::move(drive));
        return true;
      },
      reason);
  // A drive that left its port on a fault comes back with it; outside the station's lock, as
  // the drive takes the station's lock when it leaves.
  return plugged && (plugged_again.empty() || ReturnDrive(plugged_again, reason));
}

bool UnplugDrive(const std::string& station_folder, std::string_view hub, uint32_t port,
                 std::string* reason) {
  return ChangePort(
      station_folder, hub, port,
      [&](Station& station, const std::string& owner, std::string* problem) {
        StationDrive* drive = FindDrive(station, owner, port);
        if (drive == nullptr || !drive->plugged) {
          *problem = "no drive is plugged into port " + std::to_string(port) + " of " + owner;
          return false;
        }
        drive->plugged = false;
        return true;
      },
      reason);
}

bool SetHubEnabled(const std::string& station_folder, std::string_view hub, bool enabled,
                   std::string* reason) {
  return UpdateStation(
      station_folder,
      [&](Station& station, std::string* problem) {
        const std::string name = ResolveStationHub(station, hub);
        for (StationHub& known : station.hubs) {
          if (known.name != name) continue;
          known.enabled = enabled;
          return true;
        }
        *problem = "the station has no hub \"" + std::string(hub) + "\" (a root hub cannot be " +
                   (enabled ? "enabled" : "disabled") + ")";
        return false;
      },
      reason);
}

}  // namespace sim
