#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/station.h"
#include "station/device/hub_manager.h"
#include "station/device/usb_port_record.h"

// What the station tools share about a simulated station's drives: where each plugged drive sits
// in station.ini, and why one that is plugged is not in the port table.
namespace station_tools {

// "error 121 ERROR_SEM_TIMEOUT: the device did not answer in time": an operating-system code as a
// scan meets it, in the words of the one error table.
std::string ErrorText(uint32_t code);

// Bytes as upper-case hex digits, two a byte: a chip's ID as the part database names it.
std::string HexText(const std::vector<uint8_t>& bytes);

// The folder of a "sim:" device path, canonical; any other path as it is.
std::string FolderOfPath(const std::string& device_path);

// Where a drive sits in station.ini, as simdrive names it.
struct StationPlace {
  std::string hub;     // the hub's or controller's name
  std::string number;  // the hub's number for simdrive (1 = first hub), empty for a controller
  uint32_t port = 0;
  std::string folder;  // canonical
};

// "hub 1 (hub1) port 2" or "controller c1 port 1".
std::string PlaceText(const StationPlace& place);

// Every plugged drive of the station, in station.ini's order.
std::vector<StationPlace> PluggedDrives(const std::string& folder, const sim::Station& station);

// What a drive answers to the program side's vendor inquiry.
struct ProbeResult {
  bool answered = false;
  uint32_t error = 0;
  std::string modules;
};
ProbeResult Probe(const std::string& device_path);

// The scan of one station: the port manager's production and storage ports by drive folder.
struct ScanResult {
  uint32_t hub_type = 0;  // the ConfigHubType the port table was filled by
  std::map<std::string, station::UsbPortRecord> production;
  std::map<std::string, station::UsbPortRecord> storage;
  size_t plugged = 0;
};
ScanResult CollectScan(const station::CHubManager& manager, uint32_t hub_type, size_t plugged);

// Why a plugged drive is not in the port table: a broken drive folder, a drive the scan did not
// reach or that is not the maker's, or, for one of the maker's drives, what the port order of
// the hub type left it out for.
std::string WhyMissing(const StationPlace& place, const station::CHubManager& manager,
                       const ScanResult& scan);

// Prints each plugged drive whose folder is not in `in_table` with the reason, under one heading,
// or that the station has none plugged; returns how many were left out.
int PrintLeftOut(const std::vector<StationPlace>& plugged, const std::set<std::string>& in_table,
                 const station::CHubManager& manager, const ScanResult& scan);

// Reads station.ini before anything else, so that a broken one is reported as what it is and not
// as a station without drives; false after saying why on stderr as `tool`.
bool LoadStationFile(const char* tool, const std::string& folder, sim::Station* station);

}  // namespace station_tools
