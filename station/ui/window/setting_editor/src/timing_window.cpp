/*
 * A dialog edits the driving and voltage lists, two check boxes and the hexadecimal timing edits
 * of a production setting through its model. The constructor fills the controls from the model and
 * applies the enable rule, which runs again on each click of the AC timing box. OK reads the
 * controls back and hands them to the model, which either accepts them or returns a message that
 * keeps the dialog open.
 */
#include "station/ui/window/timing_window.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "station/ui/window/setting_page_support.h"

namespace station::ui::window {

namespace {

constexpr int kTimingHexEditWidth = 50;
constexpr const char* kListCaptions[kTimingListCount] = {"Flash Driving", "Ctrl Driving", "LDO",
                                                         "PWM"};

}  // namespace

// Members are initialized in declaration order, so model_ must be declared before shown_, which is
// filled from it.
TimingWindow::TimingWindow(wxWindow* parent, station::CProductionSetting& record, int32_t level,
                           const std::string& title, SettingNote note)
    : wxDialog(parent, wxID_ANY, "Other Setting"),
      model_(record, level, title),
      shown_(model_.Fill()),
      note_(OrMessageBox(this, std::move(note))) {
  const TimingLayout layout = model_.Layout();
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* list_grid = new wxFlexGridSizer(2, 4, 8);
  for (size_t i = 0; i < kTimingListCount; ++i) {
    // The LDO and PWM lists are created even when hidden, because Read queries all the lists
    // without testing for null.
    const bool visible = layout.ldo_pwm_visible || (i != kLDOVoltage && i != kPWMVoltage);
    auto* label = new wxStaticText(this, wxID_ANY, kListCaptions[i]);
    wxArrayString items;
    for (const std::string& item : shown_.lists[i].items) items.Add(Utf8(item));
    lists_[i] = new wxChoice(this, static_cast<int>(kTimingListIds[i]), wxDefaultPosition,
                             wxDefaultSize, items);
    lists_[i]->SetSelection(shown_.lists[i].selection);
    label->Show(visible);
    lists_[i]->Show(visible);
    list_grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    list_grid->Add(lists_[i], 0);
  }
  column->Add(list_grid, 0, wxALL, 8);
  slew_rate_ = new wxCheckBox(this, kTimingSlewRateBox, "Enable Slowrate");
  slew_rate_->SetValue(shown_.slew_rate);
  column->Add(slew_rate_, 0, wxLEFT | wxRIGHT, 8);
  ac_timing_ = new wxCheckBox(this, kTimingAcTimingBox, "AC Timing");
  ac_timing_->SetValue(shown_.ac_timing);
  ac_timing_->Show(layout.ac_timing_visible);
  column->Add(ac_timing_, 0, wxLEFT | wxRIGHT | wxTOP, 8);

  auto* grid = new wxFlexGridSizer(4, 4, 12);
  for (size_t i = 0; i < kTimingHexEditCount; ++i) {
    grid->Add(new wxStaticText(this, wxID_ANY, kTimingHexEdits[i].caption), 0,
              wxALIGN_CENTER_VERTICAL);
    hex_[i] = new wxTextCtrl(this, static_cast<int>(kTimingHexEdits[i].id), Utf8(shown_.hex[i]),
                             wxDefaultPosition, FromDIP(wxSize(kTimingHexEditWidth, -1)));
    grid->Add(hex_[i], 0);
  }
  column->Add(grid, 0, wxALL, 8);
  AddOkCancelRow(this, column);
  SetSizerAndFit(column);
  // The rule reads every control, so it can run only once all of them exist. It sets the enabled
  // state that holds until the first click.
  ApplyAcTimingRule();
  // OnOk does not skip the event, so the default handling of wxID_OK, which would end the dialog,
  // does not run before the model has judged the values.
  Bind(wxEVT_BUTTON, &TimingWindow::OnOk, this, wxID_OK);
  Bind(wxEVT_CHECKBOX, &TimingWindow::OnAcTiming, this, kTimingAcTimingBox);
  CentreOnParent();
}

TimingControls TimingWindow::Read() const {
  // Starting from the filled state keeps the list items, which are not read back from the
  // controls. A list with nothing selected gives wxNOT_FOUND, which is -1.
  TimingControls controls = shown_;
  for (size_t i = 0; i < kTimingListCount; ++i)
    controls.lists[i].selection = lists_[i]->GetSelection();
  controls.slew_rate = slew_rate_->GetValue();
  controls.ac_timing = ac_timing_->GetValue();
  for (size_t i = 0; i < kTimingHexEditCount; ++i) controls.hex[i] = FromWx(hex_[i]->GetValue());
  return controls;
}

// The model is asked about each edit with the values now on screen, so a click takes effect at
// once. A disabled edit keeps its text, and Read still returns it.
void TimingWindow::ApplyAcTimingRule() {
  const TimingControls controls = Read();
  for (size_t i = 0; i < kTimingHexEditCount; ++i) hex_[i]->Enable(model_.EditEnabled(controls, i));
}

void TimingWindow::OnAcTiming(wxCommandEvent& /*event*/) {
  ApplyAcTimingRule();
}

void TimingWindow::OnOk(wxCommandEvent& /*event*/) {
  std::string message;
  if (!model_.Ok(Read(), &message)) {
    note_(message, "Other Setting");
    return;
  }
  EndSettingDialog(this, wxID_OK);
}

}  // namespace station::ui::window
