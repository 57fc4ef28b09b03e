// Opens each of the maker's drives of a simulated station as its port's device object, the way
// the operator window creates its ports, and prints the drive's flash part as the part database
// names it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "formats/firmware_image.h"
#include "hollin.h"
#include "platform/backend_registry.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "platform/usb_topology.h"
#include "sim/platform_backends.h"
#include "sim/station.h"
#include "station/device/drive_transport.h"
#include "station/device/hub_manager.h"
#include "station/device/vendor_cmd_device.h"
#include "station/port/mp_device.h"
#include "station_drives.h"
#include "ze_errors/error_text.h"

namespace {

constexpr const char* kUsage =
    "usage: portdevice <station folder> [--firmware <image>] [--data <folder>]\n"
    "  Finds the maker's drives of a simulated station by operator port (learned hubs in\n"
    "  order), opens each as its port's device object, reads its device map and prints the\n"
    "  flash part the part database gives for the ID of its first chip.\n"
    "  --firmware  the execute-firmware image the device map needs on a drive in boot code\n"
    "  --data      the folder of FlashDatabase.ini and PNIndex.ini (default: the station folder)\n"
    "  Exit status 0 when every plugged drive is in the port table, opened and gave its device\n"
    "  map; 1 when one did not (each is listed with the cause), 2 for a usage error.\n";

// The chip IDs of the device map on channel 0, one per chip-enable slot (all zero: no chip).
struct MapSeen {
  // Counts the callback's calls; ShowPort accepts a map only when this is exactly 1.
  int calls = 0;
  uint8_t channels = 0;
  std::vector<std::vector<uint8_t>> ids;
};

// Copies the IDs out during the callback, so nothing in MapSeen points into the library's buffer
// afterwards. The map is read as rows of chip enables, each holding one ID of `third` bytes per
// channel. With 2 channels and 8-byte IDs, chip enable 1 starts at 1 * 2 * 8 = 16; bytes 8 to 15
// are channel 1 of chip enable 0 and are skipped.
void KeepMap(const ZeDeviceMap* map, void* user) {
  auto* seen = static_cast<MapSeen*>(user);
  ++seen->calls;
  seen->channels = map->channels;
  // A call without a map still counts and leaves ids empty, which ShowPort later reports as no
  // flash behind the controller.
  if (map->map == nullptr) return;
  for (uint32_t ce = 0; ce < map->banks; ++ce) {
    const size_t at = size_t{ce} * map->channels * map->third;
    // Stops at the first ID that would run past the buffer, whatever number of banks the map
    // claims. With size 40, 2 channels and 8-byte IDs, chip enable 2 covers bytes 32 to 39 and is
    // kept, while chip enable 3 would start at 48 and ends the loop.
    if (at + map->third > map->size) break;
    seen->ids.emplace_back(map->map + at, map->map + at + map->third);
  }
}

// An ID of no bytes counts as blank too, since the loop then finds nothing that differs from zero.
bool IsBlank(const std::vector<uint8_t>& id) {
  for (uint8_t b : id) {
    if (b != 0) return false;
  }
  return true;
}

// Goes by the given length and not by a terminator, so a zero byte inside the text prints as a
// dot. Bytes from 0x80 up become dots as well, whether char is signed or not. A null text gives an
// empty string.
std::string Printable(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; text != nullptr && i < length; ++i) {
    out += (text[i] >= 0x20 && text[i] < 0x7F) ? text[i] : '.';
  }
  return out;
}

// A zero-terminated text of a fixed field.
std::string Field(const char* field, size_t size) {
  // strnlen bounds the search to the field, so a text that fills it without a terminating zero is
  // not read past its end.
  return std::string(field, strnlen(field, size));
}

// Opens the drive as a port's device: the production classes first, then the current ones.
bool OpenPort(station::port::CMPDevice& device, const std::string& path) {
  // Each try gets a freshly opened drive, and the device is closed after a refused one, so the
  // second try does not build on the first. A drive that cannot be opened at all ends the search
  // at once, as the device class plays no part in that.
  for (bool current : {false, true}) {
    HANDLE drive = platform::OpenDrive(path.c_str());
    if (drive == nullptr) return false;
    if (device.Open(drive, current)) return true;
    device.Close();
  }
  return false;
}

// Prints one port; false when the drive could not be opened or gave no device map.
bool ShowPort(size_t slot, const station::UsbPortRecord& record, const std::string& firmware,
              HLN_HANDLE database) {
  std::printf("port %2zu  %s\n", slot + 1, record.device_path.c_str());
  station::port::CMPDevice device;
  station::port::CPortRecord port;
  // The port index counts from 0, while the port number printed above counts from 1: slot 4 is
  // shown as port 5.
  port.port_index = static_cast<uint8_t>(slot);
  port.device_path = record.device_path;
  port.device_node = record.device_node;
  device.SetPortRecord(&port);
  if (!OpenPort(device, record.device_path)) {
    // A drive that still answers the vendor inquiry has a controller no device class serves:
    // a finding about the drive, not a failure of the run.
    station::CDriveTransport transport;
    if (transport.Open(record.device_path.c_str())) {
      station::CVendorCmdDevice probe(&transport);
      if (probe.RefreshModules()) {
        std::printf("      no device class of the device library serves this controller\n");
        // True keeps main from counting this drive as a failure. A drive that does not answer the
        // inquiry falls through to the error below and is counted.
        return true;
      }
    }
    std::printf("      cannot open the drive as a port's device (%s)\n",
                station_tools::ErrorText(platform::GetLastError()).c_str());
    return false;
  }
  ZeInquiryInfo info{};
  // The inquiry only adds a line of text. When it fails the line is left out and the port goes on
  // to its device map, which decides the result.
  if (device.Inquiry(&info) != 0) {
    std::printf("      model \"%s\" firmware \"%s\"\n",
                Printable(info.model, info.model_length).c_str(),
                Printable(info.trailing, info.trailing_length).c_str());
  }
  // Set before the device map is asked for, because a drive in boot code needs the image to give
  // one.
  if (!firmware.empty()) device.SetFirmwareFilePath(firmware.c_str());
  MapSeen seen;
  // Success alone is not enough: without a callback there would be no IDs to show, and a second
  // one would append its IDs to those of the first and spoil the chip count.
  if (device.GetDeviceMapEx(KeepMap, &seen) == 0 || seen.calls != 1) {
    std::printf("      no device map (%s)%s\n",
                ze::LibraryErrorLine(ZE_GetLastError(device.library_handle())).c_str(),
                firmware.empty() ? "; a drive in boot code needs --firmware" : "");
    return false;
  }
  // Counts the slots that hold a chip, so IDs in slots 0 and 1 followed by two blank slots give 2.
  // The same count goes into the part number lookup below.
  uint8_t chips = 0;
  for (const std::vector<uint8_t>& chip : seen.ids) chips += IsBlank(chip) ? 0 : 1;
  // Slot 0 stands for the whole drive: its ID is the one looked up in the database. Without any
  // slot the text stays empty, which the check below treats like a blank ID.
  const std::string id = seen.ids.empty() ? "" : station_tools::HexText(seen.ids[0]);
  std::printf("      %u channel(s), %u chip(s) on channel 0, flash ID %s\n", seen.channels, chips,
              id.c_str());
  // Compares the remaining slots with slot 0 and only reports a difference; the lookup still goes
  // by slot 0. Blank slots are skipped, since an absent chip is not a mismatch.
  for (size_t ce = 1; ce < seen.ids.size(); ++ce) {
    if (!IsBlank(seen.ids[ce]) && seen.ids[ce] != seen.ids[0]) {
      std::printf("      chip enable %zu answers another ID: %s\n", ce,
                  station_tools::HexText(seen.ids[ce]).c_str());
    }
  }
  HLN_FLASH_INFO part{};
  // Looks at the first ten characters only, so a longer ID that starts with ten zeros counts as no
  // flash too. The port has opened and given its map, so this is a finding and the result stays
  // true.
  if (id.empty() || id.rfind("0000000000", 0) == 0) {
    device.MarkUnsupported();
    std::printf("      no flash behind the controller\n");
    return true;
  }
  // An ID the database does not know is a finding about the drive, not a failure, so the exit
  // status is not affected.
  if (HLN_GetFlashInfoByID(database, id.c_str(), &part) == 0) {
    std::printf("      flash part: none in the database for this ID\n");
    return true;
  }
  device.SetFlashInfo(&part);
  char number[HLN_PART_NUMBER_SIZE] = {};
  // The part number is looked up separately from the part. When there is none, the line below says
  // so and the other details are still printed.
  const bool numbered =
      HLN_GetFlashPartNumberByIDEx(database, &part, id.c_str(), chips, number) != 0;
  // Prints from the device's own record, not from part, so the output shows what the port object
  // holds after SetFlashInfo. It therefore has to come after that call.
  const station::port::FlashInfoRecord* kept = device.GetFlashInfo();
  uint32_t vendor_code = 0;
  // vendor_code means something only when this is true; otherwise the line prints "unknown" in its
  // place.
  const bool vendor_known = device.FlashVendorName(kept->vendor, &vendor_code);
  std::printf(
      "      flash part %s (%s), vendor %s (code %s), %u blocks of %u pages of %u+%u bytes, "
      "cell type %u\n",
      Field(kept->partText, sizeof(kept->partText)).c_str(), numbered ? number : "no part number",
      Field(kept->vendor, sizeof(kept->vendor)).c_str(),
      vendor_known ? std::to_string(vendor_code).c_str() : "unknown", kept->blocks,
      kept->pagesPerBlock, kept->pageSize, kept->spareSize, kept->cellType);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first because the simulated paths used further down are served by the backends
  // registered here.
  sim::RegisterPlatformBackends();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = argv[1];
  std::string firmware;
  std::string data = folder;
  for (int i = 2; i < argc; ++i) {
    // The test for a following argument is part of each option's condition, so "--data" as the
    // last argument matches neither branch and is reported below as incomplete.
    if (i + 1 < argc && std::strcmp(argv[i], "--firmware") == 0) {
      firmware = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "--data") == 0) {
      data = argv[++i];
    } else {
      std::fprintf(stderr, "portdevice: unknown or incomplete option \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }
  sim::Station station_file;
  if (!station_tools::LoadStationFile("portdevice", folder, &station_file)) return 1;
  std::string reason;
  // An image the device library cannot take fails every port alike: said once, with its cause.
  if (!firmware.empty()) {
    // Loaded here only to test it; the object is dropped at the end of the block, and ShowPort
    // hands each device the path instead.
    ze::CFirmwareImage image;
    if (!image.Load(firmware.c_str(), &reason)) {
      std::fprintf(stderr, "portdevice: the firmware image %s cannot be used: %s\n",
                   firmware.c_str(), reason.c_str());
      return 1;
    }
  }
  const std::string database_path = data + "/FlashDatabase.ini";
  // Opened and closed again only to learn whether the file can be read, so that the message can
  // give errno's cause. The library opens the database itself, by path, further down.
  if (std::FILE* file = std::fopen(database_path.c_str(), "r")) {
    std::fclose(file);
  } else {
    std::fprintf(stderr, "portdevice: no part database at %s: %s\n", database_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::string where = std::string(platform::kSimPathPrefix) + folder;
  // Must succeed before the hub manager scans, since this is what points the USB topology at the
  // station's folder.
  if (!platform::SelectUsbTopology(where)) {
    std::fprintf(stderr, "portdevice: cannot open the station's USB topology %s (%s)\n",
                 where.c_str(), station_tools::ErrorText(platform::GetLastError()).c_str());
    return 1;
  }
  HLN_HANDLE database = HLN_Initialize(database_path.c_str(), (data + "/PNIndex.ini").c_str());
  if (database == nullptr) {
    std::fprintf(stderr, "portdevice: the part database library could not start on %s\n",
                 database_path.c_str());
    return 1;
  }
  const std::vector<station_tools::StationPlace> plugged =
      station_tools::PluggedDrives(folder, station_file);
  station::CHubManager manager;
  // The order matters: the scan finds what is plugged in, the probe picks out the maker's drives,
  // and the port table is filled from those.
  manager.Refresh();
  manager.FindProductionDevices();
  station::UsbPortTable table;
  const uint32_t filled = manager.FillPortTable(&table, station::kUsbPortTableSlots);
  std::printf("station %s: %zu drives plugged, %u of the maker's drives in the port table\n",
              folder.c_str(), plugged.size(), filled);
  int failures = 0;
  std::set<std::string> in_table;
  for (size_t slot = 0; slot < table.size(); ++slot) {
    if (table[slot].valid == 0) continue;
    // Recorded before ShowPort runs, so a drive that is in the table but fails to open counts as
    // one failure and is not listed again as left out.
    in_table.insert(station_tools::FolderOfPath(table[slot].device_path));
    if (!ShowPort(slot, table[slot], firmware, database)) ++failures;
  }
  // Released only after the last ShowPort, which looks its parts up through this handle.
  HLN_Destroy(database);
  // Every plugged drive is accounted for: one left out of the table fails the run, with why.
  const station_tools::ScanResult scan = station_tools::CollectScan(manager, 0, plugged.size());
  failures += station_tools::PrintLeftOut(plugged, in_table, manager, scan);
  // An empty port table also gives status 1, even when nothing was counted as a failure: a station
  // without any drive of the maker's is not a success.
  return failures == 0 && filled > 0 ? 0 : 1;
}
