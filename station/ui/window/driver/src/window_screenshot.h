#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstdint>
#include <string>
#include <vector>

// A picture of a window as the screen shows it, and what a port's status cell shows in it.
namespace station::ui::driver {

// The window's screen rectangle, of the window's size.
wxImage CaptureWindow(wxWindow& window);
// False with the reason when the file cannot be written.
bool SavePng(const wxImage& image, const std::string& path, std::string* reason);

// The control's rectangle in the window's picture.
wxRect RectInWindow(wxWindow& window, wxWindow& control);

// The colour at the right end of a progress bar's middle line: the trough's while the bar is
// empty, the fill's once it is full.
wxColour BarEndColour(const wxImage& shot, const wxRect& bar);
// Whether two colours differ beyond the blending of edges.
bool Differs(const wxColour& a, const wxColour& b);

// Checks a status cell: the background at its four inner corners is `back`, some pixels inside
// are of the text colour `text` (COLORREF), none of a `wrong` colour. Empty when it holds; else
// what was seen.
std::string CheckCell(const wxImage& shot, const wxRect& cell, const wxColour& back, uint32_t text,
                      const std::vector<uint32_t>& wrong);

}  // namespace station::ui::driver
