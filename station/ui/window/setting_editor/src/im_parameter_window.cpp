#include "station/ui/window/im_parameter_window.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "station/ui/window/hex_view.h"

namespace station::ui::window {

ImParameterWindow::ImParameterWindow(wxWindow* parent, const station::UsbPortRecord& port)
    : wxDialog(parent, wxID_ANY, kImParameterTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  model_.SetPortRecord(port);
  auto* column = new wxBoxSizer(wxVERTICAL);
  view_ = new CHexView(this, kImParameterHexView, wxDefaultPosition, FromDIP(wxSize(620, 360)));
  column->Add(view_, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  buttons->Add(ok, 0, wxALL, 4);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 4);
  ok->SetDefault();
  column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
  SetSizerAndFit(column);
  if (model_.ReadBlock()) {
    view_->SetData(model_.Block().data(), static_cast<int>(model_.Block().size()), 0);
  }
  CentreOnParent();
}

void RunImParameterDialog(wxWindow* parent, const station::UsbPortRecord& port) {
  ImParameterWindow dialog(parent, port);
  dialog.ShowModal();
}

}  // namespace station::ui::window
