/*
 * Writes the test firmware images, one file for each entry of kTestFirmwareFiles, building each
 * image in memory before it is stored.
 */
#include "sim/test_firmware.h"

#include <filesystem>
#include <vector>

#include "image_file.h"
#include "reason.h"
#include "sim/firmware_image_writer.h"
#include "sim/module_image.h"
#include "vendor_functions.h"

namespace sim {

// An existing folder is no error. The first failure ends the run with its reason, and files
// written before it stay on disk.
bool WriteTestFirmwareFiles(const std::string& folder, std::string* reason_out) {
  Reason reason(reason_out);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return reason.Fail("cannot create " + folder + ": " + error.message());
  for (const TestFirmwareFile& file : kTestFirmwareFiles) {
    std::vector<uint8_t> image;
    if (!MakeModuleImage(OfferedTagsFor({vendor::mpsv::kTag}), file.version, kTestFirmwareSize,
                         &image, reason)) {
      return false;
    }
    const std::filesystem::path path = std::filesystem::path(folder) / file.name;
    if (!WriteImageFile(path.string(), image, reason)) return false;
  }
  return true;
}

}  // namespace sim
