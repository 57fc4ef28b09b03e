/*
 * Works out what a simulated station's window should show, reading the station's files and drives
 * without asking the window. One function tells which ports hold drives, another builds the
 * flash-type label from the databases, and after a run the checker's reading of a drive becomes
 * PassFacts, from which the expected status text is made. No state is kept between calls, so each
 * reads the files as they are at that moment. The functions that take a reason fill it and return
 * false or an empty text on failure.
 */
#include "station_expectations.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/backend_registry.h"
#include "platform/profile.h"
#include "sim/checker/drive_volume.h"
#include "sim/drive_config.h"
#include "sim/station.h"
#include "station/settings/production_setting.h"

namespace station::ui::driver {

namespace fs = std::filesystem;

// Ports count from 0 and drives from 1, with two digits: port 0 is "drive01" and port 9 is
// "drive10".
std::string DriveFolder(const std::string& station, uint32_t port) {
  const uint32_t drive = port + 1;
  return station + "/drives/drive" + (drive < 10 ? "0" : "") + std::to_string(drive);
}

// Drives are matched by folder, not by their order in the station's file. When the file cannot be
// loaded, *ports is left as it was.
bool PortsWithDrives(const std::string& station, std::array<bool, kPorts>* ports,
                     std::string* reason) {
  sim::Station layout;
  if (!sim::LoadStation(station, &layout, reason)) return false;
  std::error_code error;
  for (uint32_t port = 0; port < kPorts; ++port) {
    // Both sides are made canonical, so a folder reached through a link or written another way
    // still compares equal. The weak form also accepts a folder that does not exist.
    const fs::path wanted = fs::weakly_canonical(DriveFolder(station, port), error);
    (*ports)[port] = std::any_of(
        layout.drives.begin(), layout.drives.end(), [&](const sim::StationDrive& drive) {
          return drive.plugged &&
                 fs::weakly_canonical(sim::StationDriveFolder(station, drive), error) == wanted;
        });
  }
  return true;
}

namespace {

// Two upper-case digits for each byte, so leading zeros stay: the bytes 0x0A, 0x5C give "0A5C".
// The ID search below compares such texts by their beginning.
std::string HexText(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

// A missing section or key gives an empty text, which the callers take as the sign to use their
// fallback.
std::string ProfileText(const std::string& file, const std::string& section, const char* key) {
  char text[256] = {};
  platform::GetPrivateProfileString(section.c_str(), key, "", text, sizeof text, file.c_str());
  return text;
}

}  // namespace

std::string ExpectedFlashType(const std::string& station, const std::string& setting_file,
                              uint32_t port, std::string* reason) {
  sim::DriveConfig config;
  if (!sim::LoadDriveConfig(DriveFolder(station, port), &config, reason)) return {};
  station::CProductionSetting setting;
  std::string path = setting_file;
  if (setting.Load(path) != 1) {
    *reason = setting_file + ": the setting file cannot be read";
    return {};
  }
  // With a forced ID the setting file supplies the chip ID and both counts, and the label ends in
  // "(Manual)"; otherwise all three come from the drive.
  const bool manual = setting.ForceID != 0;
  const std::string chip = manual ? setting.forcedFlashID : HexText(config.flash.chip_id);
  // The part: the section "NAME-ID" whose ID is the longest that begins the chip's.
  const std::string database = station + "/FlashDatabase.ini";
  char names[65536] = {};
  const uint32_t length =
      platform::GetPrivateProfileSectionNames(names, sizeof names, database.c_str());
  std::string section;
  std::string id;
  // The names lie one after another, each closed by a null character, with an empty name at the
  // end. Adding one steps over that null.
  for (uint32_t at = 0; at < length && names[at] != '\0';) {
    const std::string name(&names[at]);
    at += static_cast<uint32_t>(name.size()) + 1;
    // Split at the last dash, because a part's name may hold dashes itself: "AB-C-2CA4" has the ID
    // "2CA4".
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos) continue;
    const std::string prefix = name.substr(dash + 1);
    // For the chip "2CA4E5", the IDs "2C" and "2CA4" both fit and the longer wins. Of two equally
    // long the first stays, and an empty ID is never chosen.
    if (chip.rfind(prefix, 0) == 0 && prefix.size() > id.size()) {
      section = name;
      id = prefix;
    }
  }
  if (section.empty()) {
    *reason = "no part of " + database + " has an ID that begins " + chip;
    return {};
  }
  const uint32_t channels =
      manual ? static_cast<uint32_t>(setting.channels) : config.flash.channels;
  const uint32_t chip_enables =
      manual ? static_cast<uint32_t>(setting.banks) : config.flash.chip_enables;
  // The part number: PNIndex.ini's section whose name is the longest that begins the part's
  // flash ID, its number for the chip enables a channel (read from the map, so not when the ID
  // is forced) or its plain number; without one, the part's name.
  std::string flash_id = ProfileText(database, section, "FlashID");
  // A part without its own FlashID entry is looked up in the index by the ID that matched.
  if (flash_id.empty()) flash_id = id;
  const std::string index = station + "/PNIndex.ini";
  const uint32_t index_length =
      platform::GetPrivateProfileSectionNames(names, sizeof names, index.c_str());
  std::string numbers;
  for (uint32_t at = 0; at < index_length && names[at] != '\0';) {
    const std::string name(&names[at]);
    at += static_cast<uint32_t>(name.size()) + 1;
    if (flash_id.rfind(name, 0) == 0 && name.size() > numbers.size()) numbers = name;
  }
  std::string part;
  // With 4 chip enables the key is "CE4". An empty answer falls through to the plain number, then
  // to the part's name.
  if (!numbers.empty() && !manual) {
    part = ProfileText(index, numbers, ("CE" + std::to_string(chip_enables)).c_str());
  }
  if (!numbers.empty() && part.empty()) part = ProfileText(index, numbers, "PartNumber");
  if (part.empty()) part = section.substr(0, section.rfind('-'));
  return ProfileText(database, section, "Vendor") + " " + part + "(" + id +
         ")CH:" + std::to_string(channels) + ",CE:" + std::to_string(chip_enables) +
         (manual ? "(Manual)" : "(Auto)");
}

char DriveLetter(const std::string& volumes, const std::string& drive_folder) {
  std::error_code error;
  const std::string wanted =
      std::string(platform::kSimPathPrefix) + fs::weakly_canonical(drive_folder, error).string();
  // Tries the letters in order and returns the first whose link leads to the drive.
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const fs::path entry = fs::path(volumes) / std::string(1, letter);
    const fs::path target = fs::read_symlink(entry, error);
    // A letter with no entry, or one that is not a link, gives an error here and is passed over.
    if (error) continue;
    std::string text = target.string();
    // The prefix is no part of the file path, so it is cut off, the folder made canonical and the
    // prefix put back, matching how wanted was built.
    if (text.rfind(platform::kSimPathPrefix, 0) == 0) {
      const std::string folder = text.substr(std::string(platform::kSimPathPrefix).size());
      text = std::string(platform::kSimPathPrefix) + fs::weakly_canonical(folder, error).string();
    }
    if (text == wanted) return letter;
  }
  return 0;
}

bool ReadPassFacts(const std::string& station, const std::string& setting_file, uint32_t port,
                   PassFacts* facts, std::string* reason) {
  const std::string folder = DriveFolder(station, port);
  sim::check::VolumeExpectation expect;
  sim::check::CheckReport flash;
  sim::check::VolumeReport volume;
  if (!sim::check::CheckDriveVolume(folder, expect, &flash, &volume, reason)) return false;
  // A drive with findings yields no facts, so its port is reported with them instead of being
  // compared.
  if (!flash.clean() || !volume.clean()) {
    *reason = folder + ": the checker's findings:\n" + sim::check::FormatVolumeReport(volume);
    return false;
  }
  if (!flash.serial) {
    *reason = folder + ": its PINF page holds no serial";
    return false;
  }
  facts->sectors = volume.sectors;
  facts->serial = *flash.serial;
  facts->letter = DriveLetter(station + "/volumes", folder);
  station::CProductionSetting setting;
  std::string path = setting_file;
  if (setting.Load(path) != 1) {
    *reason = setting_file + ": the setting file cannot be read";
    return false;
  }
  // Without capacity bins, bin stays 0 and the colour unset, which the script reads as nothing to
  // compare.
  if (setting.CapacitySetting == 1) {
    uint32_t bin = 0;
    setting.GetCapacityBin(static_cast<uint32_t>(volume.sectors), &bin);
    facts->bin = bin;
    // Bins count from 1 and the table from 0. A number outside the table keeps its value but gets
    // no colour.
    if (bin >= 1 && bin <= station::kCapacityBinCount) {
      facts->bin_colour =
          static_cast<uint32_t>(setting.CapacityBinTable.Bins[bin - 1].CapacityColorBin);
    }
  }
  return true;
}

PassText ExpectedPassText(const PassFacts& facts, bool by_bin) {
  PassText text;
  // Shifting by 11 divides by 2048, the number of 512-byte sectors in a megabyte: 92160 sectors
  // give "45 MB". The text stops at "PLM=" because what follows is not predicted.
  text.head = std::string("(") + facts.letter + ") Success," + std::to_string(facts.sectors >> 11) +
              " MB" + (by_bin ? "(BIN" + std::to_string(facts.bin) + ")" : "") + ",PLM=";
  // The bracket closes the serial, so "SN:12(" is not found in a text that shows "SN:123(".
  text.serial_part = "\r\nSN:" + facts.serial + "(";
  return text;
}

}  // namespace station::ui::driver
