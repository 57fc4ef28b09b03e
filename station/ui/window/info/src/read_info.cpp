// The Read Info command: the INFORMATION window for one port's device.
#include <wx/msgdlg.h>

#include <array>
#include <string>

#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "station/port/mp_device.h"
#include "station/ui/device_creation.h"
#include "station/ui/window/device_info_dialog.h"

namespace station::ui::window {

namespace {

void RawIdCallback(const ZeDeviceMap* map, void* user) {
  station::ui::RawIdFromMap(map, static_cast<char*>(user));
}

}  // namespace

bool ShowDeviceInfoDialog(wxWindow* parent, const station::ui::COstrelDlgModel& dialog,
                          uint32_t port, const std::string& program_folder) {
  wxASSERT(wxIsMainThread());
  station::port::CMPDevice* device = dialog.Device(port);
  if (device == nullptr) return false;
  static_assert(station::ui::kIdMapBufferSize == station::ui::kIdTextBufferSize);
  std::array<uint8_t, station::ui::kIdTextBufferSize> ids{};
  device->GetDeviceMapEx(RawIdCallback, ids.data());
  station::ui::CDeviceInfoDlg model(ids);
  const station::port::CPortRecord& record = device->GetPortRecord();
  model.SetPortIndex(record.port_index);
  model.SetFlashInfo(*device->GetFlashInfo());
  model.SetLbaCount(dialog.Creation(port).capacity);
  model.SetFirmwareVersion(dialog.Creation(port).nftl_version);
  model.SetProgramFolder(program_folder);
  station::CDriveTransport transport;
  station::CVendorCmdDevice vendor;
  transport.Open(record.device_path.c_str());
  vendor.Init(&transport);
  model.ReadDrive(vendor);
  // What the reads had to say ("Config Project Specific Fail!", a PINF page's format) comes
  // before the window, as its set-up showed it.
  for (const std::string& message : model.messages()) {
    wxMessageBox(wxString::FromUTF8(message), "INFORMATION", wxOK, parent);
  }
  ShowDeviceInfoDialog(parent, model);
  return true;
}

}  // namespace station::ui::window
