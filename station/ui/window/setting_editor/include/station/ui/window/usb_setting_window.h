/*
 * Declares the dialog that edits the USB part of a production setting. AdvancePanel creates one
 * for each run, passing the record, the level, a title and its message function, and counts the
 * run as accepted when the runner returns wxID_OK.
 */
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <array>
#include <string>

#include "station/ui/setting_editor/usb_setting_model.h"
#include "station/ui/window/setting_dialog_support.h"

namespace station::ui::window {

inline constexpr int kUsbPowerIsolationBox = 1186;
inline constexpr int kUsbU1U2Box = 1187;
inline constexpr int kUsbCompliantBox = 1188;
inline constexpr int kUsbSleepBox = 1189;
inline constexpr int kUsb20PowerEdit = 1190;
inline constexpr int kUsb30PowerEdit = 1191;
inline constexpr int kUsbSlewRateEdit = 1207;

// The USB setting dialog over CUsbSettingDlg; the hex edits carry the ids of kUsbHexEdits.
class UsbSettingWindow final : public wxDialog {
 public:
  UsbSettingWindow(wxWindow* parent, station::CProductionSetting& record, int32_t level,
                   const std::string& title, SettingNote note = {});

 private:
  void OnOk(wxCommandEvent& event);
  UsbSettingControls Read() const;

  CUsbSettingDlg model_;
  SettingNote note_;
  wxCheckBox* power_isolation_;
  wxCheckBox* u1u2_;
  wxCheckBox* compliant_;
  wxCheckBox* sleep_;
  wxTextCtrl* usb20_;
  wxTextCtrl* usb30_;
  // The braces start these pointers at null; the check boxes and the other edits have no
  // initialiser, so the constructor must set those before they are read.
  std::array<wxTextCtrl*, kUsbHexEditCount> hex_{};
  wxTextCtrl* slew_rate_;
};

}  // namespace station::ui::window
