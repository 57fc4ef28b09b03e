#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <string>
#include <utility>

#include "station/ui/window/password_dialogs.h"

// Pieces every dialog of this folder builds alike.
namespace station::ui::window::parts {

inline std::string Utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// The caller's note shower, or message boxes over the dialog.
inline NoteShower OrBoxes(wxWindow* parent, NoteShower notes) {
  if (notes) return notes;
  return [parent](const DialogNote& note) { ShowNoteBox(parent, note); };
}

// The OK and Cancel buttons, OK the default.
inline wxBoxSizer* OkCancelRow(wxDialog* dialog, const wxString& ok_text,
                               const wxString& cancel_text) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(dialog, wxID_OK, ok_text);
  row->Add(ok, 0, wxALL, 5);
  row->Add(new wxButton(dialog, wxID_CANCEL, cancel_text), 0, wxALL, 5);
  ok->SetDefault();
  return row;
}

}  // namespace station::ui::window::parts
