#include "station_expectations.h"

#include <filesystem>
#include <system_error>

#include "platform/backend_registry.h"
#include "sim/checker/drive_volume.h"
#include "station/settings/production_setting.h"

namespace station::ui::driver {

namespace fs = std::filesystem;

std::string DriveFolder(const std::string& station, uint32_t port) {
  const uint32_t drive = port + 1;
  return station + "/drives/drive" + (drive < 10 ? "0" : "") + std::to_string(drive);
}

char DriveLetter(const std::string& volumes, const std::string& drive_folder) {
  std::error_code error;
  const std::string wanted =
      std::string(platform::kSimPathPrefix) + fs::weakly_canonical(drive_folder, error).string();
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const fs::path entry = fs::path(volumes) / std::string(1, letter);
    const fs::path target = fs::read_symlink(entry, error);
    if (error) continue;
    std::string text = target.string();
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
  if (setting.CapacitySetting == 1) {
    uint32_t bin = 0;
    setting.GetCapacityBin(static_cast<uint32_t>(volume.sectors), &bin);
    facts->bin = bin;
    if (bin >= 1 && bin <= station::kCapacityBinCount) {
      facts->bin_colour =
          static_cast<uint32_t>(setting.CapacityBinTable.Bins[bin - 1].CapacityColorBin);
    }
  }
  return true;
}

PassText ExpectedPassText(const PassFacts& facts, bool by_bin) {
  PassText text;
  text.head = std::string("(") + facts.letter + ") Success," + std::to_string(facts.sectors >> 11) +
              " MB" + (by_bin ? "(BIN" + std::to_string(facts.bin) + ")" : "") + ",PLM=";
  text.serial_part = "\r\nSN:" + facts.serial + "(";
  return text;
}

}  // namespace station::ui::driver
