/*
 * Gives the setting dialogs shared defaults for messages and modal runs, one way to close, and a
 * common button row.
 */
#include "station/ui/window/setting_dialog_support.h"

#include <wx/button.h>
#include <wx/msgdlg.h>

#include "station/ui/window/setting_page_support.h"

namespace station::ui::window {

SettingNote OrMessageBox(wxWindow* parent, SettingNote note) {
  if (note) return note;
  // Keeps the bare parent pointer, so the returned function must not be called after that window
  // is gone.
  return [parent](const std::string& text, const std::string& caption) {
    wxMessageBox(Utf8(text), Utf8(caption), wxOK | wxICON_EXCLAMATION, parent);
  };
}

ModalRunner OrShowModal(ModalRunner runner) {
  if (runner) return runner;
  return [](wxDialog& dialog) { return dialog.ShowModal(); };
}

void EndSettingDialog(wxDialog* dialog, int code) {
  // EndModal is valid only while the dialog runs modally. Otherwise the code is stored and the
  // dialog hidden, which leaves it alive for its owner.
  if (dialog->IsModal()) {
    dialog->EndModal(code);
  } else {
    dialog->SetReturnCode(code);
    dialog->Hide();
  }
}

void AddOkCancelRow(wxDialog* dialog, wxSizer* column) {
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(dialog, wxID_OK, "OK");
  buttons->Add(ok, 0, wxALL, 4);
  buttons->Add(new wxButton(dialog, wxID_CANCEL, "Cancel"), 0, wxALL, 4);
  ok->SetDefault();
  column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
}

}  // namespace station::ui::window
