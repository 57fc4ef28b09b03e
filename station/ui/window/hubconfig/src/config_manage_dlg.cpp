/*
 * Lays out the hub-configuration dialog and passes each operator action straight to the model,
 * which holds the state; the view keeps only pointers to its controls. The constructor fills the
 * controls from the model, and a caller reads the outcome from the model after the modal run.
 * Import, Export and Reset act on the model first and then end the dialog as OK does.
 */
#include "station/ui/window/config_manage_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <cstdio>
#include <cstdlib>

namespace station::ui::window {

CConfigManageDlgView::CConfigManageDlgView(wxWindow* parent, CConfigManageDlg* model)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      model_(model) {
  // Comes first because Selection() and ResetOnCloseChecked() are read below to fill the controls.
  model_->OnInitDialog();

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* type_line = new wxBoxSizer(wxHORIZONTAL);
  type_line->Add(new wxStaticText(this, CConfigManageDlg::kIdConfigTypeLabel, "ConfigType"), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  config_type_ = new wxChoice(this, CConfigManageDlg::kIdConfigType);
  // The list index is itself the config type, so the order of kConfigTypeNames must stay in step
  // with the model's numbers.
  for (const char* name : CConfigManageDlg::kConfigTypeNames) config_type_->Append(name);
  config_type_->SetSelection(static_cast<int>(model_->Selection()));
  type_line->Add(config_type_, 1, wxEXPAND);
  top->Add(type_line, 0, wxEXPAND | wxALL, 10);

  auto* actions = new wxBoxSizer(wxHORIZONTAL);
  actions->Add(new wxButton(this, CConfigManageDlg::kIdImport, "Import"), 1, wxRIGHT, 6);
  actions->Add(new wxButton(this, CConfigManageDlg::kIdExport, "Export"), 1, wxRIGHT, 6);
  actions->Add(new wxButton(this, CConfigManageDlg::kIdReset, "Reset"), 1);
  top->Add(actions, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

  reset_on_close_ = new wxCheckBox(this, CConfigManageDlg::kIdResetOnClose, "Reset when close MP");
  reset_on_close_->SetValue(model_->ResetOnCloseChecked());
  top->Add(reset_on_close_, 0, wxALL, 10);

  // No handler is bound for this button: wxDialog itself ends the modal run on wxID_OK, and the
  // model is not called.
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);

  // A negative selection means none; cast to uint32_t, -1 would reach the model as 4294967295.
  // SetSelection and SetValue send no events, so filling the controls does not call the model
  // back.
  config_type_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
    if (event.GetSelection() >= 0)
      model_->OnSelectConfigType(static_cast<uint32_t>(event.GetSelection()));
  });
  reset_on_close_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
    model_->OnResetOnCloseClicked(event.IsChecked());
  });
  for (int id :
       {CConfigManageDlg::kIdImport, CConfigManageDlg::kIdExport, CConfigManageDlg::kIdReset}) {
    // Button events travel up from the control to the dialog, so one handler bound here by id
    // serves all three.
    Bind(wxEVT_BUTTON, &CConfigManageDlgView::OnAction, this, id);
  }
}

void CConfigManageDlgView::OnAction(wxCommandEvent& event) {
  switch (event.GetId()) {
    case CConfigManageDlg::kIdImport:
      model_->OnImport();
      break;
    case CConfigManageDlg::kIdExport:
      model_->OnExport();
      break;
    // Stands for kIdReset, the one other id bound to this handler. A further button bound to it
    // needs its own case or it would reset.
    default:
      model_->OnReset();
      break;
  }
  EndModal(wxID_OK);
}

bool RunConfigManageDialog(wxWindow* parent, CConfigManageDlg* model) {
  // Windows may be touched only from the main thread. The abort also acts in builds where wxASSERT
  // is compiled out.
  if (!wxThread::IsMain()) {
    std::fprintf(stderr, "RunConfigManageDialog called off the main thread\n");
    std::abort();
  }
  CConfigManageDlgView dialog(parent, model);
  return dialog.ShowModal() == wxID_OK;
}

}  // namespace station::ui::window
