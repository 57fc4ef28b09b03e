/*
 * Builds the Advance page and carries values between its controls and the page model. The model's
 * AdvancePageControls is the go-between: Show copies it to the screen after a fill, and Take
 * copies the screen into it before an apply. Handlers that let the model change values do Take,
 * the model call, then Show. In the other direction the model reaches the station and the
 * sub-dialogs through the host methods at the end.
 */
#include "station/ui/window/advance_panel.h"

#include <wx/sizer.h>

#include "station/ui/window/dir_dialog.h"
#include "station/ui/window/setting_page_support.h"
#include "station/ui/window/small_dialog_runners.h"
#include "station/ui/window/timing_window.h"
#include "station/ui/window/usb_setting_window.h"

namespace station::ui::window {

namespace {

struct BoxRow {
  int id;
  const char* caption;  // empty: from the string table
  uint32_t string_id;
  bool AdvancePageControls::*field;
};

// One row makes one check box: the constructor, Show and Take all work from this table, so a new
// box needs just a row and its field. A string_id of 0 selects the literal caption. The order is
// the screen order, left to right in two columns.
constexpr BoxRow kBoxes[] = {
    {kAdvanceSortingOnlyBox, "", kStrSortingOnly, &AdvancePageControls::sorting_only},
    {kAdvanceFormatBox, "", kStrFormat, &AdvancePageControls::format},
    {kAdvanceScrambleBox, "Scramble", 0, &AdvancePageControls::scramble},
    {kAdvanceCheckEraseFailBox, "Check Erase Fail", 0, &AdvancePageControls::check_erase_fail},
    {kAdvanceCopyTestBox, "Copy Test", 0, &AdvancePageControls::copy_test},
    {kAdvanceDdrFlashBox, "DDR Flash", 0, &AdvancePageControls::ddr_flash},
    {kAdvanceCheckDqsBox, "Check DQS", 0, &AdvancePageControls::check_dqs},
    {kAdvanceDieInterleaveBox, "Die Interleave", 0, &AdvancePageControls::die_interleave},
    {kAdvanceCacheReadBox, "Cache Read", 0, &AdvancePageControls::cache_read},
    {kAdvanceCacheProgramBox, "Cache Program", 0, &AdvancePageControls::cache_program},
};

}  // namespace

// services_ is declared ahead of model_, so it is already filled when the model receives this
// panel as its host. The body must read services_, since the parameter has been moved from.
AdvancePanel::AdvancePanel(wxWindow* parent, station::CProductionSetting& record, int32_t level,
                           AdvancePanelServices services)
    : wxPanel(parent, wxID_ANY),
      services_(std::move(services)),
      model_(record, level, *this),
      page_(model_, record, {}) {
  // Filling in the defaults once lets later code call both without a check; calling an empty
  // std::function throws.
  services_.note = OrMessageBox(this, services_.note);
  services_.runner = OrShowModal(services_.runner);
  const station::CStringTable strings(services_.language);
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The preload controls are built and stay hidden: no run step offers them here.
  auto* pre_load = new wxCheckBox(this, kAdvancePreLoadBox, "PreLoad");
  pre_load_path_ = new wxTextCtrl(this, kAdvancePreLoadPathEdit, "");
  pre_load_browse_ = new wxButton(this, kAdvancePreLoadBrowse, "...");
  // Hidden, not left out: Show and Take use all three on each call and would dereference null
  // without them.
  for (wxWindow* hidden : {static_cast<wxWindow*>(pre_load), static_cast<wxWindow*>(pre_load_path_),
                           static_cast<wxWindow*>(pre_load_browse_)}) {
    hidden->Hide();
  }
  auto* grid = new wxFlexGridSizer(2, 6, 24);
  for (const BoxRow& row : kBoxes) {
    const std::string caption = row.string_id != 0 ? strings.Load(row.string_id) : row.caption;
    grid->Add(new wxCheckBox(this, row.id, Utf8(caption)), 0);
    boxes_[row.id] = row.field;
  }
  column->Add(grid, 0, wxALL, 12);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kAdvanceUsbSettingButton, "USB Setting"), 0, wxALL, 4);
  buttons->Add(new wxButton(this, kAdvanceOtherSettingButton, "Other Setting"), 0, wxALL, 4);
  column->Add(buttons, 0, wxALL, 8);
  SetSizer(column);

  // These hooks tie the editor's fill and apply to the screen. Without before_apply the record
  // would get the values of the last Take, not what the operator sees.
  page_.after_fill = [this] { Show(model_.Controls()); };
  page_.before_apply = [this] { Take(); };
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent& event) {
        Take();  // the other boxes as the operator left them
        model_.OnCopyTestClicked(event.IsChecked());
        Show(model_.Controls());
      },
      kAdvanceCopyTestBox);
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent& event) {
        // The tick goes into the model first, because EnablePreLoad asks the model and not the
        // check box.
        model_.Controls().pre_load = event.IsChecked();
        EnablePreLoad();
      },
      kAdvancePreLoadBox);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        // Keeps a path typed by hand, which the Show below would otherwise overwrite with the
        // model's older text.
        Take();
        model_.OnPreLoadBrowse();
        Show(model_.Controls());
      },
      kAdvancePreLoadBrowse);
  // This handler and the next neither Take nor Show, so ticks not yet applied stay as they are on
  // the screen.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { model_.OnUsbSetting(); }, kAdvanceUsbSettingButton);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { model_.OnOtherSetting(); },
      kAdvanceOtherSettingButton);
}

void AdvancePanel::Show(const AdvancePageControls& controls) {
  for (const auto& [id, field] : boxes_) {
    // SetValue on a check box sends no wxEVT_CHECKBOX, so showing a ticked Copy Test does not run
    // its handler again.
    wxDynamicCast(FindWindow(id), wxCheckBox)->SetValue(controls.*field);
  }
  wxDynamicCast(FindWindow(kAdvancePreLoadBox), wxCheckBox)->SetValue(controls.pre_load);
  pre_load_path_->ChangeValue(Utf8(controls.pre_load_path));
  // Comes last, as the path controls follow the model's state and not the values just drawn.
  EnablePreLoad();
}

void AdvancePanel::Take() {
  AdvancePageControls& controls = model_.Controls();
  for (const auto& [id, field] : boxes_) {
    controls.*field = wxDynamicCast(FindWindow(id), wxCheckBox)->GetValue();
  }
  controls.pre_load = wxDynamicCast(FindWindow(kAdvancePreLoadBox), wxCheckBox)->GetValue();
  controls.pre_load_path = FromWx(pre_load_path_->GetValue());
}

void AdvancePanel::EnablePreLoad() {
  pre_load_path_->Enable(model_.PreLoadPathEnabled());
  pre_load_browse_->Enable(model_.PreLoadPathEnabled());
}

// Without a station function the flag reads as false; SetCheckDQS likewise returns false and sets
// nothing.
bool AdvancePanel::CheckDQS() const {
  return services_.check_dqs ? services_.check_dqs() : false;
}

bool AdvancePanel::SetCheckDQS(bool flag) {
  return services_.set_check_dqs ? services_.set_check_dqs(flag) : false;
}

bool AdvancePanel::RunCopyTestDialog(station::CProductionSetting& record) {
  // A function supplied by the station replaces the built-in dialog entirely, and the modal runner
  // is then not used.
  if (services_.run_copy_test) return services_.run_copy_test(this, record);
  return RunCopyTestWindow(this, record, services_.runner);
}

bool AdvancePanel::RunUsbSettingDialog(station::CProductionSetting& record, int32_t level) {
  UsbSettingWindow dialog(this, record, level, services_.title, services_.note);
  // The dialog lives on this stack frame, so the runner must be done with it when it returns.
  return services_.runner(dialog) == wxID_OK;
}

bool AdvancePanel::RunTimingDialog(station::CProductionSetting& record, int32_t level) {
  TimingWindow dialog(this, record, level, services_.title, services_.note);
  return services_.runner(dialog) == wxID_OK;
}

bool AdvancePanel::PickFolder(const std::string& title, const std::string& start,
                              std::string* folder) {
  CDirDialog picker(this);
  picker.SetTitle(title);
  // An empty start leaves the picker at its own default folder.
  if (!start.empty()) picker.SetInitialDir(start);
  // On cancel *folder keeps its old value, so the caller must go by the result.
  if (picker.DoModal() != wxID_OK) return false;
  *folder = picker.GetPath();
  return true;
}

}  // namespace station::ui::window
