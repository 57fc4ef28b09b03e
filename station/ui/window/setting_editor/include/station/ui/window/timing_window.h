/*
 * Declares the dialog that edits the flash timing part of a production setting. AdvancePanel
 * builds it on the stack for one run, hands it to its modal runner and takes wxID_OK as
 * acceptance, any other code as a cancel.
 */
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <array>
#include <string>

#include "station/ui/setting_editor/timing_model.h"
#include "station/ui/window/setting_dialog_support.h"

namespace station::ui::window {

inline constexpr int kTimingSlewRateBox = 1300;
inline constexpr int kTimingAcTimingBox = 1305;

// The flash timing dialog over CTimingDlg; the lists carry kTimingListIds, the hex edits the ids
// of kTimingHexEdits.
class TimingWindow final : public wxDialog {
 public:
  TimingWindow(wxWindow* parent, station::CProductionSetting& record, int32_t level,
               const std::string& title, SettingNote note = {});

 private:
  void OnOk(wxCommandEvent& event);
  void OnAcTiming(wxCommandEvent& event);
  TimingControls Read() const;
  void ApplyAcTimingRule();

  CTimingDlg model_;
  TimingControls shown_;
  SettingNote note_;
  std::array<wxChoice*, kTimingListCount> lists_{};
  // Unlike the two arrays, these pointers have no initialiser, so the constructor must set them
  // before they are read.
  wxCheckBox* slew_rate_;
  wxCheckBox* ac_timing_;
  std::array<wxTextCtrl*, kTimingHexEditCount> hex_{};
};

}  // namespace station::ui::window
