/*
 * Shows the block that the model reads for one USB port as a hex view in a resizable modal dialog.
 */
#include "station/ui/window/im_parameter_window.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "station/ui/window/hex_view.h"
#include "station/ui/window/setting_dialog_support.h"
#include "station/ui/window/setting_page_support.h"

namespace station::ui::window {

ImParameterWindow::ImParameterWindow(wxWindow* parent, const station::UsbPortRecord& port)
    : wxDialog(parent, wxID_ANY, kImParameterTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  // The model needs the port before ReadBlock is called further down.
  model_.SetPortRecord(port);
  auto* column = new wxBoxSizer(wxVERTICAL);
  view_ = new CHexView(this, kImParameterHexView, wxDefaultPosition, FromDIP(wxSize(620, 360)));
  column->Add(view_, 1, wxEXPAND | wxALL, 8);
  AddOkCancelRow(this, column);
  SetSizerAndFit(column);
  // If the read fails, the dialog still opens, with no data set in the view.
  if (model_.ReadBlock()) {
    view_->SetData(model_.Block().data(), static_cast<int>(model_.Block().size()), 0);
  }
  CentreOnParent();
}

// The result of ShowModal is dropped: closing with OK or Cancel makes no difference to the caller.
void RunImParameterDialog(wxWindow* parent, const station::UsbPortRecord& port) {
  ImParameterWindow dialog(parent, port);
  dialog.ShowModal();
}

}  // namespace station::ui::window
