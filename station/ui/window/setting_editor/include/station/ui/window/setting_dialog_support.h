#pragma once

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/window.h>

#include <functional>
#include <string>

// What the setting editor's windows share: how a message and a sub-dialog are shown, injectable so
// that a test drives them without a nested modal loop.
namespace station::ui::window {

// A message box: text and caption.
using SettingNote = std::function<void(const std::string& text, const std::string& caption)>;
// Runs a dialog modally and gives its return code (wxID_OK, wxID_CANCEL).
using ModalRunner = std::function<int(wxDialog& dialog)>;

// The message box of the toolkit when `note` is empty.
SettingNote OrMessageBox(wxWindow* parent, SettingNote note);
// ShowModal when `runner` is empty.
ModalRunner OrShowModal(ModalRunner runner);
// Ends the dialog with `code`, whether it runs modally or was only shown.
void EndSettingDialog(wxDialog* dialog, int code);

// OK (the default) and Cancel, right-aligned at the foot of `column`.
void AddOkCancelRow(wxDialog* dialog, wxSizer* column);

}  // namespace station::ui::window
