#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/api.h"
#include "sim/drive_config.h"

// A simulated station: host controllers, their root hubs, hubs and the simulated drives plugged
// into hub ports, kept in station.ini in a station folder. The platform's simulated device
// topology reads it; the tool and the topology's eject change it.
namespace sim {

// A host controller and its root hub. A USB 3.0 controller has one root hub that carries both
// lanes of every socket: ports 1..n/2 are the USB 2.0 lanes, n/2+1..n the USB 3.0 lanes of the
// same sockets (device_choices.h).
struct StationController {
  std::string name;
  uint32_t ports = 4;
  bool usb3 = false;
  bool operator==(const StationController&) const = default;
};

// A hub on a port of a root hub or of another hub. A USB 3.0 hub is two hubs, its USB 2.0 and
// USB 3.0 halves, each naming the other as its peer; port p of one half is the other speed's lane
// of the socket that port p of the peer serves.
struct StationHub {
  std::string name;
  std::string parent;  // a controller's name (its root hub) or a hub's name
  uint32_t port = 1;   // the port of the parent
  uint32_t ports = 4;
  uint16_t bcd_usb = 0x0200;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string serial;  // empty: the hub reports no serial number
  std::string peer;    // the other half of a USB 3.0 hub; empty for a single hub
  bool enabled = true;
  uint32_t problem = 0;  // a device problem code the host reports for it (0 = none)
  bool operator==(const StationHub&) const = default;
};

enum class StationStorage : uint8_t { kDisk, kCdrom };

// A simulated drive on a port. An unplugged drive keeps its port, so plugging it again brings
// the same drive folder back.
struct StationDrive {
  std::string hub;  // a hub's or a controller's name
  uint32_t port = 1;
  std::string folder;  // relative to the station folder, or absolute
  bool plugged = true;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string serial;
  StationStorage storage = StationStorage::kDisk;
  bool operator==(const StationDrive&) const = default;
};

struct Station {
  std::string model = "ZE260";  // model of the drives that plugging into an empty port makes
  std::vector<StationController> controllers;
  std::vector<StationHub> hubs;
  std::vector<StationDrive> drives;
  bool operator==(const Station&) const = default;
};

inline constexpr std::string_view kStationFileName = "station.ini";

// A hub or controller with its defaults filled in (vendor and product ids of the simulator).
SIM_API StationHub MakeStationHub(std::string name, std::string parent, uint32_t port,
                                  uint32_t ports, uint16_t bcd_usb = 0x0200);
SIM_API StationDrive MakeStationDrive(std::string hub, uint32_t port, std::string folder);

// False with a reason for names that are not letters, digits, '-' and '_' starting with a
// letter, or given twice; a parent that does not exist or a chain of parents that loops; a port
// outside its hub; two devices on one port; peers that do not name each other, differ in port
// count or are not one USB 2.x and one USB 3.x half.
SIM_API bool ValidateStation(const Station& station, std::string* reason);

// Writes station.ini into a new folder (created with its parents); refuses a folder that holds a
// station already. Drive folders are not made here.
SIM_API bool CreateStation(const std::string& folder, const Station& station, std::string* reason);
// Reading needs no lock (station.ini is replaced in one rename); writing takes the folder's lock.
// A station.ini without sections or cut short is refused.
SIM_API bool LoadStation(const std::string& folder, Station* station, std::string* reason);
SIM_API bool SaveStation(const std::string& folder, const Station& station, std::string* reason);
// Reads station.ini, lets `change` change the station and writes it back, all under the folder's
// lock, so that concurrent changes (threads or processes) all land. Nothing is written when
// `change` returns false (with its reason) or the changed station is not valid.
SIM_API bool UpdateStation(const std::string& folder,
                           const std::function<bool(Station&, std::string*)>& change,
                           std::string* reason);

// What "simdrive station create" makes: `drives` drives of `model` on `hubs` hubs of `ports`
// ports each, hub by hub and port by port, under one controller; with `usb3` the controller and
// the hubs are USB 3.0 and the drives sit on the hubs' USB 3.0 halves. With no hubs the drives
// sit on the root hub.
struct StationLayout {
  uint32_t hubs = 4;
  uint32_t ports = 4;
  uint32_t drives = 16;
  std::string model = "ZE260";
  bool usb3 = false;
  // The drives' configurations: drive d (from 1) gets drive_configs[(d - 1) % size]; none gives
  // every drive the plain configuration of `model`.
  std::vector<DriveConfig> drive_configs{};
  // A folder whose files and folders are copied into the station folder (the station's data:
  // part database, settings, language files); empty copies nothing.
  std::string data_folder{};
};
SIM_API bool MakeStationLayout(const StationLayout& layout, Station* station, std::string* reason);
// Where a station program looks for the execute firmware of ZE270 drives: the model's folder and
// its flavours' sub-folders under the station folder, each holding kStationFirmwareName.
inline constexpr const char* kStationFirmwareFolders[] = {
    "bin/bin2/ZE270/",     "bin/bin2/ZE270/6/",   "bin/bin2/ZE270/7/",
    "bin/bin2/ZE270/s21/", "bin/bin2/ZE270/MLC/", "bin/bin2/ZE270/OBP_MLC/"};
inline constexpr const char* kStationFirmwareName = "ZE270fw_execute.bin";
// Writes the production image (firmware_image_writer.h) into every kStationFirmwareFolders entry.
SIM_API bool WriteStationFirmware(const std::string& folder, std::string* reason);

// Where a station program looks for the test firmware of its group page and overlap block tests
// (test_firmware.h), under the station folder.
inline constexpr const char* kStationTestFirmwareFolder = "bin/bin2/FIRSTEXECUTE/";

// Makes the layout's station.ini, a drive folder per drive under drives/, a copy of the layout's
// data folder, the test firmware files in kStationTestFirmwareFolder, and, when a drive is a
// ZE270, its execute firmware (WriteStationFirmware).
SIM_API bool CreateStationLayout(const std::string& folder, const StationLayout& layout,
                                 std::string* reason);

// The drive folder of a drive entry as a path: a relative folder is taken from the station
// folder.
SIM_API std::string StationDriveFolder(const std::string& station_folder,
                                       const StationDrive& drive);

// Hub names in a command: a hub's or controller's name, or the 1-based position of a hub in the
// station's hub list. Empty when nothing matches.
SIM_API std::string ResolveStationHub(const Station& station, std::string_view hub);

SIM_API const StationDrive* FindStationDrive(const Station& station, std::string_view hub,
                                             uint32_t port);

// The folder of the drive plugged into a port (what the hub descriptor route of a simulated hub
// reaches). False with a reason when the station cannot be read or nothing is plugged there.
SIM_API bool DriveFolderOnPort(const std::string& station_folder, std::string_view hub,
                               uint32_t port, std::string* drive_folder, std::string* reason);

// Plugs the port's drive back in; a port without a drive gets a new drive of the station's model
// in drives/<hub>-<port>. False when the port does not exist or is taken by a hub or a plugged
// drive.
SIM_API bool PlugDrive(const std::string& station_folder, std::string_view hub, uint32_t port,
                       std::string* reason);
// Unplugs the drive on a port; it stays assigned to the port. False when none is plugged there.
SIM_API bool UnplugDrive(const std::string& station_folder, std::string_view hub, uint32_t port,
                         std::string* reason);
SIM_API bool SetHubEnabled(const std::string& station_folder, std::string_view hub, bool enabled,
                           std::string* reason);

}  // namespace sim
