/*
 * Reads the parameter block from the drive at the port's device path, keeping either the block or
 * a failure text.
 */
#include "station/ui/setting_editor/im_parameter_model.h"

#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"

namespace station::ui {

bool CImParameterDlg::ReadBlock() {
  block_.clear();
  failure_.clear();
  station::CDriveTransport transport;
  if (!transport.Open(port_.device_path.c_str())) {
    failure_ = "cannot open the drive " + port_.device_path;
    return false;
  }
  std::vector<uint8_t> block(kImParameterBlockSize);
  {
    // The device holds a pointer to the transport, so this scope ends its life before the
    // transport is closed.
    station::CVendorCmdDevice device(&transport);
    if (!device.RefreshModules()) {
      failure_ = "the drive " + port_.device_path + " did not list its modules";
    } else if (!device.NandReadParam(block.data(), kImParameterBlockSize, kImParameterOption)) {
      failure_ = "the drive " + port_.device_path + " did not answer the parameter read";
    }
  }
  transport.Close();
  if (!failure_.empty()) return false;
  // Reached on full success alone; after a failure block_ stays empty.
  block_ = std::move(block);
  return true;
}

}  // namespace station::ui
