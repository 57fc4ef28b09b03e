#include "station/ui/window/setting_dialog_support.h"

#include <wx/msgdlg.h>

namespace station::ui::window {

SettingNote OrMessageBox(wxWindow* parent, SettingNote note) {
  if (note) return note;
  return [parent](const std::string& text, const std::string& caption) {
    wxMessageBox(FromUtf8(text), FromUtf8(caption), wxOK | wxICON_EXCLAMATION, parent);
  };
}

ModalRunner OrShowModal(ModalRunner runner) {
  if (runner) return runner;
  return [](wxDialog& dialog) { return dialog.ShowModal(); };
}

void EndSettingDialog(wxDialog* dialog, int code) {
  if (dialog->IsModal()) {
    dialog->EndModal(code);
  } else {
    dialog->SetReturnCode(code);
    dialog->Hide();
  }
}

wxString FromUtf8(const std::string& text) {
  return wxString::FromUTF8(text);
}

std::string ToUtf8(const wxString& text) {
  return std::string(text.utf8_str());
}

}  // namespace station::ui::window
