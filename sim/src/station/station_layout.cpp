/*
 * Turns a short description of a station, given as counts of hubs, ports and drives, into a full
 * Station record and then into folders on disk. MakeStationLayout works in memory only.
 * CreateStationLayout calls it first and then checks the drive configurations and the data folder,
 * so a refusal up to that point leaves the disk untouched. After that come the drives, the copied
 * data and the firmware, and CreateStation writes the station file at the very end. A failure
 * partway leaves what was already written in place.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "reason.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/firmware_image_writer.h"
#include "sim/station.h"
#include "sim/test_firmware.h"

namespace sim {

namespace {

// The format must take exactly one unsigned number; text beyond 31 characters is cut off.
// "drives/drive%02u" with 7 gives "drives/drive07".
std::string Numbered(const char* format, uint32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

}  // namespace

bool MakeStationLayout(const StationLayout& layout, Station* station, std::string* reason_out) {
  Reason reason(reason_out);
  // A USB 3.0 socket takes two ports of its controller, so half the port limit is the most sockets
  // that fit. The same limit holds without USB 3.0.
  const uint32_t max_sockets = choice::kStationMaxPorts / 2;
  if (layout.hubs > max_sockets || (layout.hubs == 0 && layout.drives > max_sockets)) {
    *reason = "one controller has at most " + std::to_string(max_sockets) + " sockets";
    return false;
  }
  if (layout.hubs > 0 && (layout.ports < 1 || layout.ports > choice::kStationMaxPorts)) {
    *reason = "a hub has 1 to " + std::to_string(choice::kStationMaxPorts) + " ports";
    return false;
  }
  // The product stays small because both factors were bounded above. Two hubs of 4 ports take up
  // to 8 drives.
  if (layout.hubs > 0 && layout.drives > layout.hubs * layout.ports) {
    *reason = std::to_string(layout.drives) + " drives do not fit on " +
              std::to_string(layout.hubs) + " hubs of " + std::to_string(layout.ports) + " ports";
    return false;
  }
  Station made;
  made.model = layout.model;
  // Each hub takes one socket, or each drive does when there are no hubs; small layouts are raised
  // to the default count.
  const uint32_t sockets =
      std::max(layout.hubs > 0 ? layout.hubs : layout.drives, choice::kStationDefaultSockets);
  const std::string controller = "hc1";
  made.controllers.push_back({controller, layout.usb3 ? 2 * sockets : sockets, layout.usb3});
  // On a USB 3.0 root hub the USB 3.0 lane of socket s is port s + sockets.
  const uint32_t usb3_lane = layout.usb3 ? sockets : 0;
  for (uint32_t i = 1; i <= layout.hubs; ++i) {
    std::string name = Numbered("hub%u", i);
    if (!layout.usb3) {
      made.hubs.push_back(MakeStationHub(name, controller, i, layout.ports));
      continue;
    }
    // One USB 3.0 hub becomes two records that name each other as peer. The plain name goes to the
    // USB 3.0 half, so the drives placed on "hub1" below land there. With 4 sockets, hub 1 sits on
    // controller ports 1 and 5.
    StationHub usb2 = MakeStationHub(name + "-usb2", controller, i, layout.ports, 0x0200);
    StationHub usb3 = MakeStationHub(name, controller, i + usb3_lane, layout.ports, 0x0300);
    usb2.product_id = usb3.product_id;  // the halves of one hub report one model
    usb2.peer = usb3.name;
    usb3.peer = usb2.name;
    made.hubs.push_back(std::move(usb2));
    made.hubs.push_back(std::move(usb3));
  }
  // Drives fill one hub before the next. With 4 ports per hub, drive 5 gives (5 - 1) / 4 + 1 = hub
  // 2 and (5 - 1) % 4 + 1 = port 1.
  for (uint32_t d = 1; d <= layout.drives; ++d) {
    StationDrive drive =
        layout.hubs == 0
            ? MakeStationDrive(controller, d + usb3_lane, Numbered("drives/drive%02u", d))
            : MakeStationDrive(Numbered("hub%u", (d - 1) / layout.ports + 1),
                               (d - 1) % layout.ports + 1, Numbered("drives/drive%02u", d));
    drive.serial = Numbered(choice::kStationDriveSerialFormat, d);
    made.drives.push_back(std::move(drive));
  }
  if (!ValidateStation(made, reason)) return false;
  *station = std::move(made);
  return true;
}

// Writes the production image under the same file name into each firmware folder, stopping at the
// first failure. Folders that exist already are accepted.
bool WriteStationFirmware(const std::string& folder, std::string* reason_out) {
  Reason reason(reason_out);
  for (const char* sub : kStationFirmwareFolders) {
    const std::filesystem::path target = std::filesystem::path(folder) / sub;
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error) {
      *reason = "cannot make the firmware folder " + target.string() + ": " + error.message();
      return false;
    }
    if (!WriteProductionImage((target / kStationFirmwareName).string(), reason)) return false;
  }
  return true;
}

bool CreateStationLayout(const std::string& folder, const StationLayout& layout,
                         std::string* reason_out) {
  Reason reason(reason_out);
  Station station;
  if (!MakeStationLayout(layout, &station, reason)) return false;
  std::error_code error;
  // CreateStation makes this check too, but only after the drives are written; asking here keeps
  // an existing station's folders from being touched.
  if (std::filesystem::exists(std::filesystem::path(folder) / kStationFileName, error)) {
    *reason = folder + " already holds a simulated station";
    return false;
  }
  std::vector<DriveConfig> configs = layout.drive_configs;
  if (configs.empty()) {
    configs.emplace_back();
    configs.back().model = layout.model;
  }
  for (size_t i = 0; i < configs.size(); ++i) {
    if (!ValidateDriveConfig(configs[i], reason)) {
      *reason = "drive configuration " + std::to_string(i + 1) + ": " + *reason;
      return false;
    }
  }
  if (!layout.data_folder.empty() && !std::filesystem::is_directory(layout.data_folder, error)) {
    *reason = "the station data folder " + layout.data_folder + " is not there";
    return false;
  }
  // Configurations are dealt out in turn: with two of them, drives 1, 3 and 5 get the first. The
  // list has at least one entry by now, so the remainder is defined.
  for (size_t d = 0; d < station.drives.size(); ++d) {
    if (!CreateDrive(StationDriveFolder(folder, station.drives[d]), configs[d % configs.size()],
                     reason)) {
      return false;
    }
  }
  // Copied after the drives are created, so a file in the data folder replaces one of the same
  // relative path in a new drive.
  if (!layout.data_folder.empty()) {
    std::filesystem::copy(layout.data_folder, folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          error);
    if (error) {
      *reason = "copying the station data " + layout.data_folder + " into " + folder + ": " +
                error.message();
      return false;
    }
  }
  const bool ze270 = std::any_of(configs.begin(), configs.end(),
                                 [](const DriveConfig& config) { return config.model == "ZE270"; });
  if (ze270 && !WriteStationFirmware(folder, reason)) return false;
  const std::string tests = (std::filesystem::path(folder) / kStationTestFirmwareFolder).string();
  if (!WriteTestFirmwareFiles(tests, reason)) return false;
  return CreateStation(folder, station, reason);
}

}  // namespace sim
