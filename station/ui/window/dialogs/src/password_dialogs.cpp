/*
 * Puts up the password entry window and the window that changes a password, and leaves the
 * decisions to their models. An OK handler passes the edits on as UTF-8, and the model's result
 * says which note to show, whether to close and, for entry, which access level was reached.
 * Closing ends the modal loop, after which the Run functions turn the return code into a bool. The
 * entry window hands its type number and language on to the change window, so both address the
 * same store.
 */
#include "station/ui/window/password_dialogs.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "dialog_parts.h"

namespace station::ui::window {
namespace {

wxString Text(const CStringTable& strings, uint32_t id) {
  return wxString::FromUTF8(strings.Load(id));
}

wxString ValueOf(const wxTextCtrl* edit) {
  return edit->GetValue();
}

wxBoxSizer* OkCancelRow(wxDialog* dialog, const CStringTable& strings) {
  return parts::OkCancelRow(dialog, Text(strings, IDS_OK), Text(strings, IDS_CANCEL));
}

}  // namespace

void ShowNoteBox(wxWindow* parent, const DialogNote& note) {
  const long icon = note.icon == NoteIcon::kError ? wxICON_ERROR : wxICON_EXCLAMATION;
  wxMessageBox(wxString::FromUTF8(note.text), wxString::FromUTF8(note.caption), wxOK | icon,
               parent);
}

// EndModal may only be called while a modal loop runs. A dialog put up with Show() is hidden
// instead, and the code is kept so that GetReturnCode() still tells how it ended.
void CloseDialog(wxDialog* dialog, int code) {
  if (dialog->IsModal()) {
    dialog->EndModal(code);
  } else {
    dialog->SetReturnCode(code);
    dialog->Hide();
  }
}

CPasswordDlg::CPasswordDlg(wxWindow* parent, int32_t ps_type, UiLanguage language, NoteShower notes)
    : wxDialog(parent, wxID_ANY, "PassWord"),
      model_(ps_type, language),
      ps_type_(ps_type),
      language_(language),
      notes_(parts::OrBoxes(this, std::move(notes))) {
  // The base class needs a title before model_ exists, so the translated one is set here.
  const CStringTable& strings = model_.Strings();
  SetTitle(Text(strings, IDS_PASSWORD_INPUT));
  auto* grid = new wxFlexGridSizer(2, 5, 8);
  grid->Add(new wxStaticText(this, kPasswordLabel, Text(strings, IDS_PASSWORD)), 0,
            wxALIGN_CENTER_VERTICAL);
  edit_ = new wxTextCtrl(this, kPasswordEdit, "", wxDefaultPosition, FromDIP(wxSize(200, -1)),
                         wxTE_PASSWORD);
  grid->Add(edit_, 1, wxEXPAND);
  auto* buttons = OkCancelRow(this, strings);
  buttons->Add(new wxButton(this, kPasswordModifyButton, Text(strings, IDS_MODIFY)), 0, wxALL, 5);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxEXPAND | wxALL, 10);
  column->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  SetSizerAndFit(column);
  // The handlers do not call Skip(), so wxDialog's own OK handling, which would close the window
  // whatever the model decided, does not run.
  Bind(wxEVT_BUTTON, &CPasswordDlg::OnOk, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CPasswordDlg::OnModify, this, kPasswordModifyButton);
  edit_->SetFocus();
  CentreOnParent();
}

void CPasswordDlg::OnOk(wxCommandEvent& /*event*/) {
  // Cleared first, so a refused entry cannot leave the level of an earlier accepted one behind.
  level_ = kAccessNone;
  const PasswordOkResult result = model_.OnOk(parts::Utf8(ValueOf(edit_)));
  if (result.note) notes_(*result.note);
  if (!result.close) return;
  level_ = result.level;
  CloseDialog(this, wxID_OK);
}

void CPasswordDlg::OnModify(wxCommandEvent& /*event*/) {
  // Runs nested inside this dialog. Whatever its outcome, the entry window stays open with its
  // text and level untouched.
  CSetPasswordDlg dialog(this, ps_type_, language_);
  dialog.ShowModal();
}

CSetPasswordDlg::CSetPasswordDlg(wxWindow* parent, int32_t ps_type, UiLanguage language,
                                 NoteShower notes)
    : wxDialog(parent, wxID_ANY, "Set Password"),
      model_(ps_type, language),
      notes_(parts::OrBoxes(this, std::move(notes))) {
  const CStringTable& strings = model_.Strings();
  SetTitle(Text(strings, IDS_PASSWORD_SET));
  auto* grid = new wxFlexGridSizer(2, 5, 8);
  grid->AddGrowableCol(1);
  const auto add_row = [&](int label_id, uint32_t text, int edit_id) {
    grid->Add(new wxStaticText(this, label_id, Text(strings, text)), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(this, edit_id, "", wxDefaultPosition, FromDIP(wxSize(200, -1)),
                                wxTE_PASSWORD);
    grid->Add(edit, 1, wxEXPAND);
    return edit;
  };
  // Creation order is also the tab order, so moving one of these calls changes how the keyboard
  // walks the fields.
  old_ = add_row(kPasswordLabel, IDS_PASSWORD, kOldPasswordEdit);
  new_ = add_row(kNewPasswordLabel, IDS_NEW_PASSWORD, kNewPasswordEdit);
  confirm_ = add_row(kConfirmPasswordLabel, IDS_CONFIRM_PASSWORD, kConfirmPasswordEdit);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxEXPAND | wxALL, 10);
  column->Add(OkCancelRow(this, strings), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  SetSizerAndFit(column);
  Bind(wxEVT_BUTTON, &CSetPasswordDlg::OnOk, this, wxID_OK);
  old_->SetFocus();
  CentreOnParent();
}

void CSetPasswordDlg::OnOk(wxCommandEvent& /*event*/) {
  const PasswordOkResult result = model_.OnOk(
      parts::Utf8(ValueOf(old_)), parts::Utf8(ValueOf(new_)), parts::Utf8(ValueOf(confirm_)));
  if (result.note) notes_(*result.note);
  if (result.close) CloseDialog(this, wxID_OK);
}

bool RunPasswordDialog(wxWindow* parent, int32_t ps_type, UiLanguage language, int32_t* level) {
  CPasswordDlg dialog(parent, ps_type, language);
  if (dialog.ShowModal() != wxID_OK) return false;
  // Written only after OK, so on Cancel the caller's value stays as it was. Null means the caller
  // does not want the level.
  if (level != nullptr) *level = dialog.AccessLevel();
  return true;
}

bool RunSetPasswordDialog(wxWindow* parent, int32_t ps_type, UiLanguage language) {
  CSetPasswordDlg dialog(parent, ps_type, language);
  return dialog.ShowModal() == wxID_OK;
}

}  // namespace station::ui::window
