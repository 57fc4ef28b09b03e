/*
 * Decides whether a drive can run the test firmware, setting the path only when the test goes on.
 */
#include "test_firmware_checks.h"

#include "platform/program_folder.h"
#include "port_reports.h"
#include "station/port/mpsv_test_firmware.h"

namespace station::port {

namespace {

constexpr uint8_t kTlcCell = 2;

}  // namespace

std::optional<int> CheckTestable(CMPDevice& device, const char* tlc_line, std::string* path) {
  const HLN_FLASH_INFO& flash = *device.GetFlashInfo();
  // The cell type is checked first, so a TLC flash is logged even if its model has no test
  // firmware.
  if (flash.cellType == kTlcCell) {
    ReportLine(device, "%s", tlc_line);
    return 1;
  }
  const std::string firmware = TestFirmwareName(device.title());
  if (firmware.empty()) return 1;
  // A null pointer means that the geometry raises no objection.
  if (const char* untestable = UntestableGeometry(flash)) {
    ReportLine(device, "%s", untestable);
    return 0;
  }
  *path = platform::ProgramFile(kTestFirmwareFolder + firmware);
  return std::nullopt;
}

}  // namespace station::port
