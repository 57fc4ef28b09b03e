#pragma once

#include <wx/dialog.h>

#include "station/ui/config_manage_dlg_model.h"

class wxChoice;
class wxCheckBox;

// The hub-configuration dialog's window (resource 165): a thin view over CConfigManageDlg.
namespace station::ui::window {

class CConfigManageDlgView : public wxDialog {
 public:
  // The model's configType and resetOnClose are shown at once; ShowModal gives wxID_OK or
  // wxID_CANCEL (the window's close).
  CConfigManageDlgView(wxWindow* parent, CConfigManageDlg* model);

 private:
  void OnAction(wxCommandEvent& event);

  CConfigManageDlg* model_;
  wxChoice* config_type_ = nullptr;
  wxCheckBox* reset_on_close_ = nullptr;
};

// Runs the dialog modally over `model`; true when it ended with OK (OK, Import, Export, Reset).
bool RunConfigManageDialog(wxWindow* parent, CConfigManageDlg* model);

}  // namespace station::ui::window
