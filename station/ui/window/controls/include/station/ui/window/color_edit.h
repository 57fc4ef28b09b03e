#pragma once

#include <wx/textctrl.h>

#include <cstdint>

// The coloured text box of each port's status and result.
namespace station::ui::window {

// A COLORREF (0x00BBGGRR) as the toolkit's colour; station::ui::kColourButtonFace gives the
// theme's button-face colour.
wxColour ColourFromColorref(uint32_t colorref);

class CColorEdit : public wxTextCtrl {
 public:
  // `style`: wxTE_MULTILINE for a status edit; read-only is added.
  CColorEdit(wxWindow* parent, wxWindowID id, long style = 0);

  void SetTextColor(uint32_t colorref);
  void SetBkColor(uint32_t colorref);
  // 1 shows the stored background again; any other value a white one. Then the edit's read-only
  // state follows the flag.
  void SetReadOnly(int flag);

  uint32_t TextColor() const { return text_colour_; }
  uint32_t BkColor() const { return back_colour_; }

 private:
  void ApplyColours(uint32_t back_colorref);

  uint32_t text_colour_ = 0;
  uint32_t back_colour_;
  uint32_t shown_back_;  // the stored colour, or white while SetReadOnly shows it
};

}  // namespace station::ui::window
