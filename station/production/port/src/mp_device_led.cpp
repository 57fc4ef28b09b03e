// The LED at the end of a run: the image package's "NAND" module is downloaded and started, and
// its LED function shows the result.
#include <vector>

#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "station/package/image_package.h"
#include "station/port/mp_device.h"
#include "vendor_functions.h"

namespace station::port {

namespace {

// The download area of the LED module.
constexpr uint32_t kLedModuleSize = 16384;
constexpr uint16_t kLedSectionMask = 0x40;

}  // namespace

bool CMPDevice::ShowFailLed() {
  return ShowLed(0, 0, 0);
}

bool CMPDevice::ShowPassLed() {
  return ShowLed(1, 1, 2);
}

bool CMPDevice::ShowLed(uint8_t a, uint8_t b, uint8_t c) {
  CImagePackage package;
  if (!package.Load(image_package_path_.c_str())) return false;
  std::vector<uint8_t> code(kLedModuleSize, 0);
  uint32_t length = 0;
  const auto* tag = reinterpret_cast<const uint8_t*>(vendor::nand::kTag);
  if (!package.GetSectionByType(kLedSectionMask, tag, code.data(), kLedModuleSize, &length)) {
    return false;
  }
  // The module is sent as code: a package without one, or with one that does not fit the
  // download area, sends nothing; a shorter one goes zero-padded, never with the file's next
  // bytes.
  if (length == 0 || length > kLedModuleSize) return false;
  std::fill(code.begin() + length, code.end(), uint8_t{0});

  CDriveTransport transport;
  if (!transport.Open(port_record_.device_path.c_str())) return false;
  CVendorCmdDevice vendor(&transport);
  if (!vendor.RefreshModules()) return false;
  // The switch changes the firmware and with it the module list: EXEC is looked up afresh.
  if (vendor.FindModule(vendor::tepf::kTag) >= 0 &&
      (!vendor.TepfCommand(vendor::tepf::kRunDownloadedModule) || !vendor.RefreshModules())) {
    return false;
  }
  if (!vendor.ExecCommand(code.data(), kLedModuleSize) || !vendor.RefreshModules()) return false;
  return vendor.LedControl(a, b, c);
}

}  // namespace station::port
