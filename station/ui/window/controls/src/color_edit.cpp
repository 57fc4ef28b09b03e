#include "station/ui/window/color_edit.h"

#include <wx/settings.h>

#include "station/ui/port_display.h"

namespace station::ui::window {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

wxColour ColourFromColorref(uint32_t colorref) {
  if (colorref == kColourButtonFace) return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  return wxColour(static_cast<unsigned char>(colorref & 0xFF),
                  static_cast<unsigned char>((colorref >> 8) & 0xFF),
                  static_cast<unsigned char>((colorref >> 16) & 0xFF));
}

CColorEdit::CColorEdit(wxWindow* parent, wxWindowID id, long style)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 style | wxTE_READONLY),
      back_colour_(kColourButtonFace),
      shown_back_(kColourButtonFace) {
  ApplyColours(back_colour_);
}

void CColorEdit::SetTextColor(uint32_t colorref) {
  text_colour_ = colorref;
  ApplyColours(shown_back_);
}

void CColorEdit::SetBkColor(uint32_t colorref) {
  back_colour_ = colorref;
  ApplyColours(back_colour_);
}

void CColorEdit::SetReadOnly(int flag) {
  ApplyColours(flag == 1 ? back_colour_ : kWhite);
  // As the platform's edit takes it: any non-zero flag makes the edit read-only.
  SetEditable(flag == 0);
}

void CColorEdit::ApplyColours(uint32_t back_colorref) {
  shown_back_ = back_colorref;
  const wxColour back = ColourFromColorref(back_colorref);
  const wxColour text = ColourFromColorref(text_colour_);
  SetBackgroundColour(back);
  SetForegroundColour(text);
  // A multi-line edit keeps the colours its text was inserted with: the new ones go to the text
  // it holds and to every text set later.
  if (IsMultiLine()) {
    const wxTextAttr style(text, back);
    SetDefaultStyle(style);
    SetStyle(0, GetLastPosition(), style);
  }
  // Drawn with the toolkit's next frame, not at once: a forced paint skips the frame's layout,
  // and other controls changed in the same pass (a progress bar) would keep their old picture.
  Refresh();
}

}  // namespace station::ui::window
