/*
 * Builds firmware images for the viewer, each with a single synthetic section, and writes them
 * below a given folder, either one file or the whole list.
 */
#include "sim/viewer_firmware.h"

#include <filesystem>
#include <system_error>

#include "reason.h"
#include "sim/firmware_image_writer.h"

namespace sim {

namespace {

// The section mask of the viewer's images; the viewer takes the module of the first section.
constexpr uint16_t kViewerSectionMask = 0x0040;

}  // namespace

bool WriteViewerFirmwareFile(const std::string& folder, const ViewerFirmwareFile& file,
                             std::string* reason_out) {
  Reason reason(reason_out);
  const std::filesystem::path path = std::filesystem::path(folder) / file.path;
  std::error_code error;
  // The entry's path may name subfolders, so the parent of the final path is created rather than
  // just the given folder.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return reason.Fail("cannot create " + path.parent_path().string() + ": " + error.message());
  FirmwareImageLayout layout;
  // The section is built in place inside the layout; if that fails, nothing is written.
  if (!MakeSyntheticSection(kViewerSectionMask, {{"NAND"}}, kViewerModuleVersion, kViewerModuleSize,
                            {}, &layout.sections.emplace_back(), reason)) {
    return false;
  }
  return WriteFirmwareImage(path.string(), layout, reason);
}

bool WriteViewerFirmwareFiles(const std::string& folder, std::string* reason) {
  for (const ViewerFirmwareFile& file : kViewerFirmwareFiles) {
    // Stops at the first failure and keeps the files already written.
    if (!WriteViewerFirmwareFile(folder, file, reason)) return false;
  }
  return true;
}

}  // namespace sim
