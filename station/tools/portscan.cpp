// Finds the maker's drives of a simulated station the way the operator window does (port manager:
// scan, probe, fill in the configured port order), lists them by operator port, then opens and
// identifies each through the device library. Every plugged drive of the station is accounted
// for: a drive that is not in the port table is listed with the reason.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/backend_registry.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "platform/usb_topology.h"
#include "sim/platform_backends.h"
#include "sim/station.h"
#include "station/device/hub_manager.h"
#include "station_drives.h"
#include "ze_api.h"
#include "ze_errors/error_text.h"

namespace {

using station_tools::ErrorText;
using station_tools::FolderOfPath;
using station_tools::PlaceText;
using station_tools::Probe;
using station_tools::ProbeResult;
using station_tools::ScanResult;
using station_tools::StationPlace;

constexpr const char* kUsage =
    "usage: portscan <station folder> [ConfigHubType 0..5]\n"
    "  Lists the maker's drives of a simulated station by operator port and identifies each\n"
    "  through the device library; the hub and port map is <station folder>/port.dat.\n"
    "  Every plugged drive the port table does not hold is listed with the reason. Hubs are\n"
    "  named as in station.ini and numbered as simdrive numbers them (1 = first [hub.*]).\n"
    "  ConfigHubType: 0 learned hubs in order, 1 PORT_<i> list, 2 hub chain, 3 hub chain\n"
    "  reversed, 4 PORTTRACE_<i> list, 5 USB 3.0 root hubs.\n"
    "  Exit status 0 when every plugged drive is in the port table and identified.\n";

const char* KindName(uint8_t kind) {
  switch (kind) {
    case station::kStorageKindDisk:
      return "disk";
    case station::kStorageKindCdRom:
      return "cdrom";
    default:
      return "unknown kind";
  }
}

// The names stand in the order of the type numbers, so type 3 gives "hub chain reversed". The
// array takes its size from the count: raising the count without adding a name would leave a null
// entry here, which the %s in main cannot print.
const char* HubTypeName(uint32_t type) {
  constexpr const char* kNames[station::kConfigHubTypeCount] = {
      "learned hubs in order", "PORT_<i> list",      "hub chain",
      "hub chain reversed",    "PORTTRACE_<i> list", "USB 3.0 root hubs"};
  return type < station::kConfigHubTypeCount ? kNames[type] : "unknown";
}

// Works by length, so zero bytes are shown and not taken as the end: "ABC" in a field of 5 bytes
// padded with zeros prints as "ABC..".
std::string Text(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; text != nullptr && i < length; ++i) {
    char c = text[i];
    out += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return out;
}

// Opens the drive through the device library and prints what it identifies; false when the
// drive cannot be opened or does not answer. A drive that no device class serves is a finding,
// not a failure.
bool Identify(const station::UsbPortRecord& record) {
  // Two handles are in play from here: the platform's drive handle and the device library's handle
  // opened on top of it. Each path below has to release both, the library's first.
  HANDLE drive = platform::OpenDrive(record.device_path.c_str());
  if (drive == nullptr) {
    std::printf("      cannot open the drive (%s)\n", ErrorText(platform::GetLastError()).c_str());
    return false;
  }
  // The downgrade open is tried first and the plain open only when it gives nothing, both on the
  // same drive handle. When both fail, the drive is probed to find out why.
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive);
  if (handle == nullptr) handle = ZE_OpenDevice(drive);
  bool ok = true;
  if (handle == nullptr) {
    // Closed before Probe goes to the same drive by its path. Setting drive to null keeps the
    // common exit at the end of the function from closing it a second time.
    platform::CloseDrive(drive);
    drive = nullptr;
    // Tell a drive that stopped answering from one no device class takes.
    ProbeResult probe = Probe(record.device_path);
    // Only silence counts as a failure. When the drive answers, ok keeps its initial true, because
    // a controller without a device class says nothing against the drive.
    if (!probe.answered) {
      ok = false;
      std::printf("      the drive does not answer (%s)\n", ErrorText(probe.error).c_str());
    } else {
      // The program side's inquiry carries no model text; zeprobe reads it and names the kind.
      std::printf(
          "      no device class of the device library serves this drive's controller (modules "
          "\"%s\"; ZE130 and ZE150 have none): `zeprobe %s` names its model and kind\n",
          probe.modules.c_str(), record.device_path.c_str());
    }
  } else {
    ZeInquiryInfo info{};
    ok = ZE_Inquiry(handle, &info) != 0;
    if (ok) {
      // The texts are passed with their lengths, and Text replaces unprintable bytes with dots, so
      // raw bytes from the drive do not reach the terminal.
      std::printf("      vendor \"%s\" model \"%s\" trailing \"%s\" id %02X %02X %02X %02X\n",
                  Text(info.vendor, info.vendor_length).c_str(),
                  Text(info.model, info.model_length).c_str(),
                  Text(info.trailing, info.trailing_length).c_str(), info.id[0], info.id[1],
                  info.id[2], info.id[3]);
    } else {
      // The library's error is asked for through the handle, so it has to be read before
      // ZE_CloseDevice below.
      std::printf("      the device library's inquiry failed (%s)\n",
                  ze::LibraryErrorLine(ZE_GetLastError(handle)).c_str());
    }
    ZE_CloseDevice(handle);
  }
  if (drive != nullptr) platform::CloseDrive(drive);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  sim::RegisterPlatformBackends();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = argv[1];
  uint32_t hub_type = 0;
  if (argc == 3) {
    char* end = nullptr;
    unsigned long value = std::strtoul(argv[2], &end, 10);
    // An empty argument is refused by the first test and leftover text by the second: "abc" leaves
    // end at its start, "2x" at the x. The range check also refuses "-1", which strtoul turns into
    // the largest unsigned long. "5" is the last value accepted.
    if (*argv[2] == '\0' || *end != '\0' || value >= station::kConfigHubTypeCount) {
      std::fprintf(stderr, "portscan: ConfigHubType is 0 to 5, not \"%s\"\n", argv[2]);
      return 2;
    }
    hub_type = static_cast<uint32_t>(value);
  }
  sim::Station station_file;
  if (!station_tools::LoadStationFile("portscan", folder, &station_file)) return 1;
  const std::string where = std::string(platform::kSimPathPrefix) + folder;
  if (!platform::SelectUsbTopology(where)) {
    // Read into a variable at once, because the code is needed twice and later calls could replace
    // it. A path that no backend serves gets a text of its own instead of the general error text.
    const uint32_t error = platform::GetLastError();
    std::fprintf(stderr, "portscan: cannot open the station's USB topology %s: %s\n", where.c_str(),
                 error == platform::error::kNoBackend ? platform::NoBackendText(where).c_str()
                                                      : ErrorText(error).c_str());
    return 1;
  }
  const std::vector<StationPlace> plugged = station_tools::PluggedDrives(folder, station_file);
  // Finds a drive's place by its folder. The map points into plugged, which is const and lives to
  // the end of main, so the pointers stay valid; plugged must not be changed or moved while the
  // map is in use.
  std::map<std::string, const StationPlace*> place_of;
  for (const StationPlace& place : plugged) place_of[place.folder] = &place;

  station::CHubManager manager;
  // Opened before the scan so that the hub and port map is there when the port table is filled.
  // SaveConfig writes to the same configuration at the end.
  manager.OpenConfig(folder + "/port.dat");
  manager.Refresh();
  manager.FindProductionDevices();
  station::UsbPortTable table;
  const uint32_t filled =
      manager.FillPortTableForHubType(hub_type, &table, station::kUsbPortTableSlots);
  // Uses the same hub type as the fill above, so that the reasons given for left-out drives refer
  // to the order the table was really built with.
  const ScanResult scan = station_tools::CollectScan(manager, hub_type, plugged.size());
  std::printf(
      "station %s: %zu drives plugged, %zu of them the maker's, %u in the %zu-slot port "
      "table (ConfigHubType %u, %s)\n",
      folder.c_str(), plugged.size(), scan.production.size(), filled, station::kUsbPortTableSlots,
      hub_type, HubTypeName(hub_type));

  int failures = 0;
  std::set<std::string> in_table;
  for (size_t slot = 0; slot < table.size(); ++slot) {
    const station::UsbPortRecord& record = table[slot];
    // Empty slots are skipped but still counted, so the printed number is the operator's port.
    // With slots 0 and 3 filled, the list shows ports 1 and 4.
    if (record.valid == 0) continue;
    const std::string drive_folder = FolderOfPath(record.device_path);
    // Noted before the drive is identified: a drive that fails there is still in the table, and
    // must not appear a second time among those left out.
    in_table.insert(drive_folder);
    // The lookup can miss when the scan finds a folder that the station file does not list as
    // plugged; the port is then printed with "not in station.ini" instead of a place.
    auto place = place_of.find(drive_folder);
    std::printf("port %2zu  %s  trace %s  %s (kind %u)  %s\n", slot + 1,
                place == place_of.end() ? "not in station.ini" : PlaceText(*place->second).c_str(),
                record.port_trace.c_str(), KindName(record.storage_kind), record.storage_kind,
                record.device_path.c_str());
    std::printf("      vendor inquiry: modules \"%s\", reply byte 0 = 0x%02X\n",
                Text(record.module_list_text.data(), record.module_list_text.size()).c_str(),
                record.inquiry_status);
    if (!Identify(record)) ++failures;
  }

  // Adds the left-out drives to the same count, so one drive missing from the table fails the run
  // even when all listed ones were identified.
  failures += station_tools::PrintLeftOut(plugged, in_table, manager, scan);

  // Saved even when drives failed above, so the map is kept regardless of their state. A failed
  // save counts as a failure too, but comes after the listing and so does not hide it.
  if (!manager.SaveConfig()) {
    std::fprintf(stderr, "portscan: cannot save %s\n", manager.GetConfigPath().c_str());
    ++failures;
  }
  // Status 0 also needs at least one filled slot, so a scan that finds none of the maker's drives
  // ends with 1.
  return failures == 0 && filled > 0 ? 0 : 1;
}
