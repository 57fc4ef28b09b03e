#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <functional>

#include "station/settings/string_table.h"
#include "station/ui/dialogs/password_dlg_model.h"

namespace station::ui::window {

// Control ids of the password dialogs.
enum PasswordDialogId : int {
  kPasswordEdit = 1097,
  kPasswordLabel = 1174,
  kPasswordModifyButton = 7,
  kOldPasswordEdit = 1211,
  kNewPasswordEdit = 1223,
  kConfirmPasswordEdit = 1224,
  kNewPasswordLabel = 1358,
  kConfirmPasswordLabel = 1359,
};

// How a dialog shows its message boxes; tests catch them instead.
using NoteShower = std::function<void(const DialogNote&)>;
// A message box with the note's text, caption and icon.
void ShowNoteBox(wxWindow* parent, const DialogNote& note);

// Closes a dialog with the code, modal or not.
void CloseDialog(wxDialog* dialog, int code);

// "Password input": the access level of the typed password.
class CPasswordDlg : public wxDialog {
 public:
  CPasswordDlg(wxWindow* parent, int32_t ps_type, UiLanguage language, NoteShower notes = {});

  // The level after OK closed the dialog; 0 before.
  int32_t AccessLevel() const { return level_; }
  wxTextCtrl* PasswordEdit() const { return edit_; }

 private:
  void OnOk(wxCommandEvent& event);
  void OnModify(wxCommandEvent& event);

  CPasswordDlgModel model_;
  int32_t ps_type_;
  UiLanguage language_;
  NoteShower notes_;
  wxTextCtrl* edit_ = nullptr;
  int32_t level_ = kAccessNone;
};

// "Password set": changes the stored password.
class CSetPasswordDlg : public wxDialog {
 public:
  CSetPasswordDlg(wxWindow* parent, int32_t ps_type, UiLanguage language, NoteShower notes = {});

  wxTextCtrl* OldEdit() const { return old_; }
  wxTextCtrl* NewEdit() const { return new_; }
  wxTextCtrl* ConfirmEdit() const { return confirm_; }

 private:
  void OnOk(wxCommandEvent& event);

  CSetPasswordDlgModel model_;
  NoteShower notes_;
  wxTextCtrl* old_ = nullptr;
  wxTextCtrl* new_ = nullptr;
  wxTextCtrl* confirm_ = nullptr;
};

// The Setting command's question: true on OK with *level set (1, 2 or 3).
bool RunPasswordDialog(wxWindow* parent, int32_t ps_type, UiLanguage language, int32_t* level);
// The Set Password command: true when a new password was stored.
bool RunSetPasswordDialog(wxWindow* parent, int32_t ps_type, UiLanguage language);

}  // namespace station::ui::window
