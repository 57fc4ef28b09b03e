/*
 * Takes a window's pixels from the screen and judges parts of them by colour. CaptureWindow makes
 * the picture that the other functions read, and RectInWindow turns a control's place into the
 * coordinates of that picture, so both have to come from the same window at the same place.
 * Colours are compared channel by channel with one tolerance. What fails is handed back as text or
 * as an invalid colour, so a caller can gather several findings.
 */
#include "window_screenshot.h"

#include <cstdlib>

#include "station/ui/window/screen_grab.h"

namespace station::ui::driver {
namespace {

// Colour distance that still counts as the same colour: the toolkit draws glyph edges blended.
constexpr int kSameColour = 24;
// A text colour must be met by at least this many pixels of the cell.
constexpr int kTextPixels = 8;
// How far inside the cell's border the corners are sampled.
constexpr int kInset = 5;

struct Rgb {
  int r, g, b;
};

// A COLORREF keeps red in its lowest byte and blue in the third: 0x000000FF gives {255, 0, 0},
// pure red.
Rgb FromColorref(uint32_t colorref) {
  return {static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
          static_cast<int>((colorref >> 16) & 0xFF)};
}

Rgb PixelAt(const wxImage& image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// The limit is inclusive and holds for each channel alone: with 24, a red of 100 matches 124 but
// not 125, however close green and blue are.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(const Rgb& c) {
  char text[32];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

}  // namespace

wxImage CaptureWindow(wxWindow& window) {
  return window::GrabScreen(&window);
}

// `reason` is written only on failure, so a caller must not read it after true.
bool SavePng(const wxImage& image, const std::string& path, std::string* reason) {
  // The toolkit owns its image handlers once added.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  if (!image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) {
    *reason = path + ": the picture cannot be written";
    return false;
  }
  return true;
}

// Both positions are taken on the screen and subtracted: a window at (100, 50) with a control at
// (130, 90) gives (30, 40). It works at any nesting depth of the control.
wxRect RectInWindow(wxWindow& window, wxWindow& control) {
  wxRect rect = control.GetScreenRect();
  rect.Offset(-window.GetScreenPosition());
  return rect;
}

// Samples a few pixels inside the right edge, to miss the border: a bar at x 10, 100 wide, ends at
// 109 and is read at 106. A point outside the picture gives an invalid wxColour, which IsOk()
// tells apart.
wxColour BarEndColour(const wxImage& shot, const wxRect& bar) {
  const int x = bar.GetRight() - 3;
  const int y = bar.y + bar.height / 2;
  if (x < 0 || y < 0 || x >= shot.GetWidth() || y >= shot.GetHeight()) return wxColour();
  return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
}

bool Differs(const wxColour& a, const wxColour& b) {
  return !Near({a.Red(), a.Green(), a.Blue()}, {b.Red(), b.Green(), b.Blue()}, kSameColour);
}

// Gathers every finding into one string instead of stopping at the first. A pixel near two colours
// counts for both, so each `wrong` colour must lie more than kSameColour from `back` and `text` in
// some channel.
std::string CheckCell(const wxImage& shot, const wxRect& cell, const wxColour& back, uint32_t text,
                      const std::vector<uint32_t>& wrong) {
  wxRect inner = cell;
  inner.Deflate(kInset);
  // Deflating takes kInset from each side, so a cell 10 pixels wide has nothing left. The
  // containment test keeps the pixel reads below within the image.
  if (inner.width <= 0 || inner.height <= 0 ||
      !wxRect(0, 0, shot.GetWidth(), shot.GetHeight()).Contains(inner)) {
    return "the cell lies outside the picture";
  }
  std::string problems;
  const Rgb back_rgb{back.Red(), back.Green(), back.Blue()};
  for (const wxPoint& corner :
       {inner.GetTopLeft(), inner.GetTopRight(), inner.GetBottomLeft(), inner.GetBottomRight()}) {
    const Rgb seen = PixelAt(shot, corner.x, corner.y);
    if (!Near(seen, back_rgb, kSameColour)) {
      problems += "background at (" + std::to_string(corner.x) + "," + std::to_string(corner.y) +
                  ") is " + Describe(seen) + ", not " + Describe(back_rgb) + "; ";
    }
  }
  const Rgb text_rgb = FromColorref(text);
  int text_pixels = 0;
  std::vector<int> wrong_pixels(wrong.size(), 0);
  for (int y = inner.y; y <= inner.GetBottom(); ++y) {
    for (int x = inner.x; x <= inner.GetRight(); ++x) {
      const Rgb seen = PixelAt(shot, x, y);
      if (Near(seen, text_rgb, kSameColour)) ++text_pixels;
      for (size_t i = 0; i < wrong.size(); ++i) {
        if (Near(seen, FromColorref(wrong[i]), kSameColour)) ++wrong_pixels[i];
      }
    }
  }
  // Blended glyph edges mostly miss the tolerance, so only solid strokes count: 7 matching pixels
  // fail, 8 pass.
  if (text_pixels < kTextPixels) {
    problems +=
        std::to_string(text_pixels) + " pixels of the text colour " + Describe(text_rgb) + "; ";
  }
  for (size_t i = 0; i < wrong.size(); ++i) {
    // Unlike the text colour there is no allowance here: a single pixel of a wrong colour is a
    // finding.
    if (wrong_pixels[i] != 0) {
      problems += std::to_string(wrong_pixels[i]) + " pixels of the wrong colour " +
                  Describe(FromColorref(wrong[i])) + "; ";
    }
  }
  return problems;
}

}  // namespace station::ui::driver
