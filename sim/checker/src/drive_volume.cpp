#include "sim/checker/drive_volume.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "sim/booted_disk.h"
#include "sim/device_choices.h"
#include "sim/drive_check.h"
#include "sim/pm_area.h"

namespace sim::check {

namespace {

// The partition manager's areas the station's partition step lays out beside the data space.
constexpr uint8_t kCdRomArea = 1;
constexpr uint8_t kProtectedArea = 3;

// The area whole in a file of the work folder; empty when the drive has no such area.
std::string AreaFile(const std::string& folder, uint8_t area, const std::string& work) {
  const std::string path = work + "/area" + std::to_string(area) + ".img";
  std::string reason;
  return DumpPmArea(folder, area, path, &reason) ? path : "";
}

// A fresh work folder for the volume copies and mounts, in the temporary folder.
std::string WorkFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "simdrive-check-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

}  // namespace

bool CheckDriveVolume(const std::string& folder, const VolumeExpectation& expect,
                      CheckReport* flash, VolumeReport* volume, std::string* reason) {
  // A capacity the booted drive is to present is the one the host asked the run for.
  std::optional<uint32_t> requested;
  if (expect.capacity && *expect.capacity <= UINT32_MAX) {
    requested = static_cast<uint32_t>(*expect.capacity);
  }
  if (!CheckDrive(folder, flash, reason, requested)) return false;
  uint32_t blocks = 0;
  if (!ReadCapacityOf(folder, &blocks, reason)) {
    *reason = "the drive presents no disk: " + *reason;
    return false;
  }
  VolumeInput input;
  input.disk_image = (std::filesystem::path(folder) / choice::kLbaImageFileName).string();
  input.sectors = blocks;
  input.serial = flash->serial;
  input.pinf_page = flash->pinf_page;
  input.work_folder = WorkFolder();
  if (input.work_folder.empty()) {
    *reason = "cannot make a work folder in " + std::filesystem::temp_directory_path().string();
    return false;
  }
  input.protected_area = AreaFile(folder, kProtectedArea, input.work_folder);
  input.cd_area = AreaFile(folder, kCdRomArea, input.work_folder);
  *volume = CheckVolume(input, expect);
  return true;
}

}  // namespace sim::check
