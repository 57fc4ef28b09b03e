/*
 * A dialog edits the USB options, power limits and hexadecimal PHY values of a production setting
 * through its model. The constructor creates every control from the model's values and hides those
 * the layout excludes. OK reads all of them back, hidden ones included, and the model either
 * accepts them or gives a message that keeps the dialog open.
 */
#include "station/ui/window/usb_setting_window.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "station/ui/window/setting_page_support.h"

namespace station::ui::window {

namespace {

constexpr int kUsbHexEditWidth = 60;
// The PHY parameter rows are edits 4.. of kUsbHexEdits (address and data in turn).
constexpr size_t kFirstPhyParamEdit = 4;

}  // namespace

UsbSettingWindow::UsbSettingWindow(wxWindow* parent, station::CProductionSetting& record,
                                   int32_t level, const std::string& title, SettingNote note)
    : wxDialog(parent, wxID_ANY, "USB Setting"),
      model_(record, level, title),
      note_(OrMessageBox(this, std::move(note))) {
  const UsbSettingControls shown = model_.Fill();
  const UsbSettingLayout layout = model_.Layout();
  auto* column = new wxBoxSizer(wxVERTICAL);
  // Each call appends one row, so the order of the calls is the order on screen. The parent window
  // owns the box; the returned pointer is only kept for Read.
  auto box = [&](int id, const char* caption, bool checked, bool visible) {
    auto* check = new wxCheckBox(this, id, caption);
    check->SetValue(checked);
    check->Show(visible);
    column->Add(check, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    return check;
  };
  power_isolation_ = box(kUsbPowerIsolationBox, "Enable Power Isolation", shown.power_isolation,
                         layout.power_isolation_visible);
  u1u2_ = box(kUsbU1U2Box, "Enable U1/U2", shown.u1u2, true);
  compliant_ = box(kUsbCompliantBox, "Enable Compliant Mode", shown.compliant_mode, true);
  sleep_ = box(kUsbSleepBox, "Enable Sleep Mode", shown.sleep_mode, layout.sleep_mode_visible);

  auto* grid = new wxFlexGridSizer(2, 4, 8);
  // Label and edit are shown or hidden together and added as a pair, which keeps the two columns
  // of the grid in step. A hidden pair takes no room in the sizer.
  auto edit = [&](int id, const std::string& caption, const std::string& value, bool visible) {
    auto* label = new wxStaticText(this, wxID_ANY, Utf8(caption));
    auto* text = new wxTextCtrl(this, id, Utf8(value), wxDefaultPosition,
                                FromDIP(wxSize(kUsbHexEditWidth, -1)));
    label->Show(visible);
    text->Show(visible);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(text, 0);
    return text;
  };
  usb20_ = edit(kUsb20PowerEdit, "USB 2.0 Max Power", shown.usb20_power, true);
  usb30_ = edit(kUsb30PowerEdit, "USB 3.0 Max Power", shown.usb30_power, true);
  for (size_t i = 0; i < kUsbHexEditCount; ++i) {
    // Without the PHY rows, edits 0 to 3 stay visible and those from 4 on are hidden. They are
    // still created, since Read uses every pointer in hex_.
    const bool visible = i < kFirstPhyParamEdit || layout.phy_rows_visible;
    hex_[i] =
        edit(static_cast<int>(kUsbHexEdits[i].id), kUsbHexEdits[i].caption, shown.hex[i], visible);
  }
  slew_rate_ = edit(kUsbSlewRateEdit, "Slew Rate .(hex)", shown.slew_rate, layout.phy_rows_visible);
  column->Add(grid, 0, wxALL, 8);
  AddOkCancelRow(this, column);
  SetSizerAndFit(column);
  // OnOk does not skip the event, so the dialog stays open until the model accepts the values.
  Bind(wxEVT_BUTTON, &UsbSettingWindow::OnOk, this, wxID_OK);
  CentreOnParent();
}

UsbSettingControls UsbSettingWindow::Read() const {
  // Nothing is carried over from the filled values, so each field needs a control and a line here.
  // A field left out would reach the model without the record's value.
  UsbSettingControls controls;
  controls.power_isolation = power_isolation_->GetValue();
  controls.u1u2 = u1u2_->GetValue();
  controls.compliant_mode = compliant_->GetValue();
  controls.sleep_mode = sleep_->GetValue();
  controls.usb20_power = FromWx(usb20_->GetValue());
  controls.usb30_power = FromWx(usb30_->GetValue());
  for (size_t i = 0; i < kUsbHexEditCount; ++i) controls.hex[i] = FromWx(hex_[i]->GetValue());
  controls.slew_rate = FromWx(slew_rate_->GetValue());
  return controls;
}

void UsbSettingWindow::OnOk(wxCommandEvent& /*event*/) {
  // The model receives the text as typed and does the checking. On refusal the controls are not
  // refilled, so the operator can correct the entry in place.
  std::string message;
  if (!model_.Ok(Read(), &message)) {
    note_(message, "USB Setting");
    return;
  }
  EndSettingDialog(this, wxID_OK);
}

}  // namespace station::ui::window
