/*
 * Checks that a station's controllers, hubs and drives form a sound tree, fills in new hubs and
 * drives, and looks them up by name and port. ValidateStation runs its checks in a fixed order and
 * stops at the first failure, whose text is left in the reason. Names link the parts, so their
 * uniqueness is checked before anything is looked up by name. For lookups, ResolveStationHub first
 * turns what the user typed into a stored name, and FindStationDrive then matches that name
 * exactly.
 */
#include "sim/station.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "number_text.h"
#include "reason.h"
#include "sim/device_choices.h"

namespace sim {

namespace {

// The leading letter keeps names apart from the plain numbers ResolveStationHub accepts, and the
// ban on dots keeps them apart from the separators in section names such as [drive.HUB.PORT].
bool IsName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  // The character functions are undefined for negative values, which a plain char can hold, hence
  // the cast to unsigned char.
  if (!(std::isalpha(static_cast<unsigned char>(name.front())) != 0)) return false;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_') return false;
  }
  return true;
}

// An empty serial passes, so a device may go without one.
bool IsSerial(std::string_view serial) {
  if (serial.size() > 64) return false;
  for (char c : serial) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The major version is in the high byte: 0x0210 is USB 2.x, while 0x0300 and 0x0320 are USB 3.x.
bool IsUsb3(uint16_t bcd_usb) {
  return bcd_usb >= 0x0300;
}

// Port counts of every controller's root hub and every hub, by name.
std::map<std::string, uint32_t, std::less<>> PortCounts(const Station& station) {
  std::map<std::string, uint32_t, std::less<>> counts;
  for (const StationController& controller : station.controllers) {
    counts[controller.name] = controller.ports;
  }
  for (const StationHub& hub : station.hubs) counts[hub.name] = hub.ports;
  return counts;
}

bool CheckNames(const Station& station, std::string* reason) {
  // One set serves controllers and hubs alike, because a hub or drive gives its parent by name
  // only and a shared name would be ambiguous. Case counts, so "Hub1" and "hub1" are two names.
  std::set<std::string, std::less<>> names;
  auto add = [&](const std::string& name, const char* what) {
    if (!IsName(name)) {
      *reason = std::string(what) + " name \"" + name +
                "\" is not a letter followed by letters, digits, '-' or '_' (32 at most)";
      return false;
    }
    if (!names.insert(name).second) {
      *reason = "the name \"" + name + "\" is given twice";
      return false;
    }
    return true;
  };
  for (const StationController& controller : station.controllers) {
    if (!add(controller.name, "controller")) return false;
  }
  for (const StationHub& hub : station.hubs) {
    if (!add(hub.name, "hub")) return false;
  }
  return true;
}

bool CheckControllers(const Station& station, std::string* reason) {
  for (const StationController& controller : station.controllers) {
    if (controller.ports < 1 || controller.ports > choice::kStationMaxPorts) {
      *reason = "controller " + controller.name + ": its root hub needs 1 to " +
                std::to_string(choice::kStationMaxPorts) + " ports";
      return false;
    }
    if (controller.usb3 && controller.ports % 2 != 0) {
      *reason = "controller " + controller.name +
                ": a USB 3.0 root hub has an even number of ports (two lanes a socket)";
      return false;
    }
  }
  return true;
}

// Each port carries one hub or one drive; a drive stays assigned to its port when unplugged.
bool CheckPorts(const Station& station, std::string* reason) {
  const auto counts = PortCounts(station);
  // Holds the parent and port pairs already in use. Hubs are placed before drives, so when both
  // claim a port the drive is the one reported.
  std::set<std::pair<std::string, uint32_t>> taken;
  auto place = [&](const std::string& what, const std::string& parent, uint32_t port) {
    auto count = counts.find(parent);
    if (count == counts.end()) {
      *reason = what + " sits on \"" + parent + "\", which is neither a controller nor a hub";
      return false;
    }
    // Ports count from 1, so a hub with 4 ports takes 1 to 4.
    if (port < 1 || port > count->second) {
      *reason = what + " sits on port " + std::to_string(port) + " of " + parent + ", which has " +
                std::to_string(count->second) + " ports";
      return false;
    }
    if (!taken.emplace(parent, port).second) {
      *reason = what + " sits on port " + std::to_string(port) + " of " + parent +
                ", which another device already takes";
      return false;
    }
    return true;
  };
  for (const StationHub& hub : station.hubs) {
    if (!place("hub " + hub.name, hub.parent, hub.port)) return false;
  }
  for (const StationDrive& drive : station.drives) {
    std::string what = "the drive in " + drive.folder;
    if (drive.folder.empty()) {
      *reason = "the drive on " + drive.hub + " port " + std::to_string(drive.port) +
                " has no drive folder";
      return false;
    }
    if (!IsSerial(drive.serial)) {
      *reason = what + ": its serial number must be letters and digits (64 at most)";
      return false;
    }
    if (!place(what, drive.hub, drive.port)) return false;
  }
  return true;
}

// Checks what each hub says of itself, its chain of parents and its peer. Whether the parent
// exists and has the port is left to CheckPorts, which would not notice a loop, as each hub in one
// has a valid parent.
bool CheckHubs(const Station& station, std::string* reason) {
  std::map<std::string, const StationHub*, std::less<>> by_name;
  for (const StationHub& hub : station.hubs) by_name[hub.name] = &hub;
  for (const StationHub& hub : station.hubs) {
    std::string what = "hub " + hub.name;
    if (hub.ports < 1 || hub.ports > choice::kStationMaxPorts) {
      *reason = what + " needs 1 to " + std::to_string(choice::kStationMaxPorts) + " ports";
      return false;
    }
    if (!IsSerial(hub.serial)) {
      *reason = what + ": its serial number must be letters and digits (64 at most)";
      return false;
    }
    // A parent chain that returns to the hub would hang every walk of the tree.
    const StationHub* step = &hub;
    for (size_t depth = 0; step != nullptr; ++depth) {
      // A chain without a loop passes through each hub once at most. With two hubs that are each
      // other's parent, depths 0, 1 and 2 visit A, B and A, and depth 3 exceeds the count of 2. A
      // hub that hangs below a loop fails too.
      if (depth > station.hubs.size()) {
        *reason = what + " is its own ancestor";
        return false;
      }
      auto parent = by_name.find(step->parent);
      // A parent that is not a hub ends the walk: it is a controller, or a name CheckPorts will
      // refuse.
      step = parent == by_name.end() ? nullptr : parent->second;
    }
    if (hub.peer.empty()) continue;
    auto peer = by_name.find(hub.peer);
    // The link must hold in both directions. A hub that names a peer whose own peer is empty or a
    // third hub fails here.
    if (peer == by_name.end() || peer->second == &hub || peer->second->peer != hub.name) {
      *reason = what + ": its peer \"" + hub.peer + "\" must be another hub that names " +
                hub.name + " as its peer";
      return false;
    }
    if (peer->second->ports != hub.ports || IsUsb3(peer->second->bcd_usb) == IsUsb3(hub.bcd_usb)) {
      *reason = what + " and its peer " + hub.peer +
                " must have the same number of ports, one USB 2.x and one USB 3.x";
      return false;
    }
  }
  return true;
}

}  // namespace

// The version selects the product id. Serial and peer are left at their defaults, so a caller
// pairing two hubs sets the peer on both, or CheckHubs refuses them.
StationHub MakeStationHub(std::string name, std::string parent, uint32_t port, uint32_t ports,
                          uint16_t bcd_usb) {
  StationHub hub;
  hub.name = std::move(name);
  hub.parent = std::move(parent);
  hub.port = port;
  hub.ports = ports;
  hub.bcd_usb = bcd_usb;
  hub.vendor_id = choice::kStationVendorId;
  hub.product_id =
      IsUsb3(bcd_usb) ? choice::kStationUsb3HubProductId : choice::kStationHubProductId;
  return hub;
}

StationDrive MakeStationDrive(std::string hub, uint32_t port, std::string folder) {
  StationDrive drive;
  drive.hub = std::move(hub);
  drive.port = port;
  drive.folder = std::move(folder);
  drive.vendor_id = choice::kStationVendorId;
  drive.product_id = choice::kStationDriveProductId;
  return drive;
}

bool ValidateStation(const Station& station, std::string* reason_out) {
  Reason reason(reason_out);
  // The order matters: CheckPorts builds a map by name and relies on CheckNames having ruled out
  // duplicates.
  return CheckNames(station, reason) && CheckControllers(station, reason) &&
         CheckHubs(station, reason) && CheckPorts(station, reason);
}

std::string StationDriveFolder(const std::string& station_folder, const StationDrive& drive) {
  std::filesystem::path folder(drive.folder);
  if (folder.is_absolute()) return folder.lexically_normal().string();
  // A relative drive folder is taken from the station folder, not the current directory:
  // "drives/h1-2" in /lab becomes /lab/drives/h1-2. Normalizing works on the text alone and does
  // not follow symbolic links.
  return (std::filesystem::absolute(station_folder) / folder).lexically_normal().string();
}

// Returns an empty string when nothing matches, which callers must test for.
std::string ResolveStationHub(const Station& station, std::string_view hub) {
  for (const StationController& controller : station.controllers) {
    if (controller.name == hub) return controller.name;
  }
  for (const StationHub& known : station.hubs) {
    if (known.name == hub) return known.name;
  }
  // A number is the hub's place in station.hubs counted from 1, so "2" means hubs[1]. Controllers
  // can be reached by name only.
  std::optional<uint32_t> number = ParseUnsigned(hub);
  if (number && *number >= 1 && *number <= station.hubs.size()) {
    return station.hubs[*number - 1].name;
  }
  return {};
}

// Finds unplugged drives as well, so callers look at the plugged flag themselves. The pointer goes
// into station.drives and holds only until that vector changes.
const StationDrive* FindStationDrive(const Station& station, std::string_view hub, uint32_t port) {
  for (const StationDrive& drive : station.drives) {
    if (drive.hub == hub && drive.port == port) return &drive;
  }
  return nullptr;
}

}  // namespace sim
