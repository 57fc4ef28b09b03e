/*
 * Explains why a plugged drive of a simulated station did not get a slot in the port table.
 * PluggedDrives lists the drives by canonical folder, and CollectScan files the port manager's
 * records under the same kind of key, so the two can be joined by plain string lookup. WhyMissing
 * then rules out causes in order: a broken folder, a record the port order left out, a drive the
 * scan never met, and last a drive whose own answer must be asked for through Probe. PrintLeftOut
 * drives this for each drive absent from the table.
 */
#include "station_drives.h"

#include "ze_errors/error_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/backend_registry.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "sim/drive_config.h"
#include "station/device/dev_node.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "ze_errors/error_text.h"

namespace station_tools {

namespace {

std::string Canonical(const std::string& path) {
  // The error_code overload keeps a filesystem failure from throwing; the path then comes back
  // unchanged. The weak form also accepts a path whose last parts do not exist.
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

// The port manager matches a hub's name inside the hub path the record carries, without regard
// to case; the reasons below must match the same way.
bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  auto upper = [](char c) {
    // toupper is undefined for negative values, which a plain char above 0x7F can be, hence the
    // step through unsigned char.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  };
  // std::search finds an empty pattern at the start of the text, so without this test an empty hub
  // name would match any record with a non-empty one.
  return !part.empty() &&
         std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return upper(a) == upper(b); }) != text.end();
}

std::string BeyondTheSlots() {
  return "beyond the " + std::to_string(station::kUsbPortTableSlots) + " slots of the port table";
}

std::string PortOf(const station::UsbPortRecord& record) {
  return "port " + std::to_string(record.connection_index);
}

// ConfigHubType 0: the hubs port.dat has learned, in order, each up to its port count.
std::string WhyNotInHubList(const station::UsbPortRecord& record,
                            const station::CHubManager& manager) {
  // The first learned hub whose name occurs in the record's hub path decides the reason; later
  // ones are not looked at.
  for (const std::string& hub : manager.HubList()) {
    if (!ContainsIgnoringCase(record.hub_name, hub)) continue;
    const uint32_t ports = manager.HubPortCount(hub);
    if (record.connection_index > ports) {
      return PortOf(record) + " lies beyond the " + std::to_string(ports) +
             " ports port.dat gives its hub ([HUBConnects])";
    }
    // Hub and port both fit the list, so the table's size is the reason left. With a port count of
    // 4, port 5 is reported above and port 4 arrives here.
    return BeyondTheSlots();
  }
  return "its hub " + record.hub_name +
         " is not one of the learned hubs of port.dat ([HubName]), the only hubs ConfigHubType 0 "
         "fills";
}

// ConfigHubType 2 and 3: ports 1 to 4 of the chained hubs, whose names carry the chain's name
// and their instance number.
std::string WhyNotInHubChain(const station::UsbPortRecord& record) {
  for (uint32_t instance = 1; instance <= station::kHubChainInstances; ++instance) {
    const std::string name = station::kHubChainName + std::to_string(instance);
    if (!ContainsIgnoringCase(record.hub_name, name)) continue;
    if (record.connection_index > station::kHubChainPorts) {
      return PortOf(record) + " lies beyond the " + std::to_string(station::kHubChainPorts) +
             " ports of a chained hub";
    }
    // The name holds this instance's number and the port is within the chain's limit, which leaves
    // only the table's length.
    return BeyondTheSlots();
  }
  return "its hub " + record.hub_name +
         " is not a chained hub: the hub chain order takes only "
         "hubs whose name holds \"" +
         std::string(station::kHubChainName) + "1\" to \"" + station::kHubChainName +
         std::to_string(station::kHubChainInstances) + "\"";
}

// ConfigHubType 1 and 4: port.dat's PORT_<i> (PORTTRACE_<i>) list, learning new entries into
// free slots.
std::string WhyNotInSlotList(const station::UsbPortRecord& record,
                             const station::CHubManager& manager, bool traces) {
  const station::HubConfigFile::SlotList entries =
      traces ? manager.TraceList() : manager.PortList();
  // The key must be spelled as port.dat's entries are, because the search below compares whole
  // strings: hub number 2 with connection index 3 gives "2-3".
  const std::string key =
      traces ? record.port_trace
             : std::to_string(record.hub_number) + "-" + std::to_string(record.connection_index);
  const char* list = traces ? "PORTTRACE_<i>" : "PORT_<i>";
  // A listed key means the order did provide for this drive, so its absence from the table is put
  // down to the slot being occupied.
  if (std::find(entries.begin(), entries.end(), key) != entries.end()) {
    return "port.dat's " + std::string(list) + " entry " + key +
           " names it, but another drive took that slot";
  }
  return "no " + std::string(list) + " entry of port.dat names " + key +
         ", and no free slot was left to learn it into";
}

// ConfigHubType 5: the forced hub list, a USB 3.0 root hub counting each socket once.
std::string WhyNotInForcedHubs(const station::UsbPortRecord& record,
                               const station::CHubManager& manager) {
  const std::vector<station::ForcedHub> hubs = manager.ForcedHubs();
  if (hubs.empty()) return "the forced hub list that ConfigHubType 5 fills is empty";
  for (const station::ForcedHub& hub : hubs) {
    if (ContainsIgnoringCase(record.hub_name, hub.name)) {
      // A connection index equal to port_count still belongs to the hub: with 4 ports, port 4
      // gives the slot reason and port 5 the port reason.
      return record.connection_index > hub.port_count
                 ? PortOf(record) + " lies beyond the forced hub's " +
                       std::to_string(hub.port_count) + " ports"
                 : BeyondTheSlots();
    }
  }
  return "its hub " + record.hub_name + " is not in the forced hub list";
}

std::string WhyNotPlaced(uint32_t hub_type, const station::UsbPortRecord& record,
                         const station::CHubManager& manager) {
  // The raw number may match no enumerator. The switch has no default, so such a value leaves it
  // and gets the text at the end.
  switch (static_cast<station::ConfigHubType>(hub_type)) {
    case station::ConfigHubType::kHubList:
      return WhyNotInHubList(record, manager);
    case station::ConfigHubType::kPorts:
      return WhyNotInSlotList(record, manager, false);
    case station::ConfigHubType::kHubChain:
    case station::ConfigHubType::kHubChainReversed:
      return WhyNotInHubChain(record);
    case station::ConfigHubType::kTraces:
      return WhyNotInSlotList(record, manager, true);
    case station::ConfigHubType::kRootHub30:
      return WhyNotInForcedHubs(record, manager);
  }
  return "ConfigHubType " + std::to_string(hub_type) + " is no port order";
}

}  // namespace

std::string ErrorText(uint32_t code) {
  return ze::SystemErrorLine(code);
}

std::string HexText(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Two digits and the terminating zero; a byte never needs more.
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof(pair), "%02X", b);
    text += pair;
  }
  return text;
}

std::string FolderOfPath(const std::string& device_path) {
  std::string_view path = device_path;
  if (!path.starts_with(platform::kSimPathPrefix)) return device_path;
  // The result must be canonical because it is compared with the folders PluggedDrives builds; two
  // spellings of one folder would otherwise look like two drives.
  return Canonical(std::string(path.substr(platform::kSimPathPrefix.size())));
}

std::string PlaceText(const StationPlace& place) {
  std::string hub = place.number.empty() ? "controller " + place.hub
                                         : "hub " + place.number + " (" + place.hub + ")";
  return hub + " port " + std::to_string(place.port);
}

std::vector<StationPlace> PluggedDrives(const std::string& folder, const sim::Station& station) {
  std::map<std::string, std::string> numbers;
  for (size_t i = 0; i < station.hubs.size(); ++i) {
    // Numbers count from 1 in the order of station.hubs, so the hub at index 0 becomes "1".
    numbers[station.hubs[i].name] = std::to_string(i + 1);
  }
  std::vector<StationPlace> places;
  for (const sim::StationDrive& drive : station.drives) {
    if (!drive.plugged) continue;
    // A drive whose hub name is not among the station's hubs gets an empty number, which PlaceText
    // words as a controller.
    auto number = numbers.find(drive.hub);
    places.push_back({drive.hub, number == numbers.end() ? "" : number->second, drive.port,
                      Canonical(sim::StationDriveFolder(folder, drive))});
  }
  return places;
}

ProbeResult Probe(const std::string& device_path) {
  ProbeResult result;
  // Declared before the device that is given its address, so it is destroyed after it.
  station::CDriveTransport transport;
  if (!transport.Open(device_path.c_str())) {
    result.error = platform::GetLastError();
    return result;
  }
  station::CVendorCmdDevice device(&transport);
  // Cleared first so that the code read after the inquiry cannot be one left by an earlier call.
  platform::SetLastError(platform::error::kSuccess);
  result.answered = device.RefreshModules();
  result.error = platform::GetLastError();
  result.modules = device.module_list();
  return result;
}

ScanResult CollectScan(const station::CHubManager& manager, uint32_t hub_type, size_t plugged) {
  ScanResult scan;
  scan.hub_type = hub_type;
  scan.plugged = plugged;
  for (const station::UsbPortRecord& record : manager.ProductionPorts()) {
    // If two records resolve to one folder, the later one replaces the earlier.
    scan.production[FolderOfPath(record.device_path)] = record;
  }
  for (const station::UsbPortRecord& record : manager.StoragePorts()) {
    scan.storage[FolderOfPath(record.device_path)] = record;
  }
  return scan;
}

std::string WhyMissing(const StationPlace& place, const station::CHubManager& manager,
                       const ScanResult& scan) {
  sim::DriveConfig config;
  std::string reason;
  // Checked first, since a drive whose configuration cannot be loaded has its cause already,
  // whatever the scan recorded.
  if (!sim::LoadDriveConfig(place.folder, &config, &reason)) return "broken drive: " + reason;
  // The scan took it for a production drive, so only the port order can have left it out. The
  // lookup needs place.folder in the canonical form of the map's keys.
  if (auto found = scan.production.find(place.folder); found != scan.production.end()) {
    return WhyNotPlaced(scan.hub_type, found->second, manager);
  }
  if (scan.storage.count(place.folder) == 0) {
    // The count covers the whole station, so beyond the limit this reason is given for any drive
    // without a record, ahead of the hub reasons below.
    if (scan.plugged > station::kMaxSetMembers) {
      return "not reached by the scan: the host's device lists end at " +
             std::to_string(station::kMaxSetMembers) + " members, the station plugs " +
             std::to_string(scan.plugged) + " drives";
    }
    return "not reached by the scan (its hub is disabled, has a problem or is not on a port)";
  }
  // The scan has a storage record but no production record. Asking the drive again separates one
  // that gives no answer from one that answers with other modules.
  ProbeResult probe = Probe("sim:" + place.folder);
  if (!probe.answered) {
    return "does not answer the vendor inquiry (" + ErrorText(probe.error) + ")";
  }
  return std::string("not one of the maker's drives: its inquiry does not name \"") +
         station::kMakerText + "\" (modules \"" + probe.modules + "\")";
}

int PrintLeftOut(const std::vector<StationPlace>& plugged, const std::set<std::string>& in_table,
                 const station::CHubManager& manager, const ScanResult& scan) {
  int left_out = 0;
  for (const StationPlace& place : plugged) {
    if (in_table.count(place.folder) != 0) continue;
    // The count is tested before it is raised, so the heading appears once, ahead of the first
    // drive left out, and not at all when there is none.
    if (left_out++ == 0) std::printf("plugged drives not in the port table:\n");
    // WhyMissing may open the drive and send it an inquiry, so printing this line can involve
    // device traffic.
    std::printf("  %s  sim:%s\n      %s\n", PlaceText(place).c_str(), place.folder.c_str(),
                WhyMissing(place, manager, scan).c_str());
  }
  if (plugged.empty()) std::printf("the station has no plugged drives\n");
  return left_out;
}

bool LoadStationFile(const char* tool, const std::string& folder, sim::Station* station) {
  std::string reason;
  if (sim::LoadStation(folder, station, &reason)) return true;
  std::fprintf(stderr, "%s: cannot read the station in %s: %s\n", tool, folder.c_str(),
               reason.c_str());
  return false;
}

}  // namespace station_tools
