#pragma once

// What the display shows over a window, read from the X server itself. The toolkit's screen
// device context keeps the first picture it read of the screen and hands it out again on later
// reads, so a second screenshot through it shows the first one's contents.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wx/image.h>
#include <wx/window.h>

namespace station::ui::window::testing {

inline int MaskShift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The window's screen rectangle as the display shows it; an empty image without a display.
inline wxImage GrabDisplay(wxWindow* window) {
  const wxRect rect = window->GetScreenRect();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return wxImage();
  XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                           static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                           AllPlanes, ZPixmap);
  wxImage image;
  if (shot != nullptr) {
    image.Create(rect.width, rect.height);
    const int red = MaskShift(shot->red_mask);
    const int green = MaskShift(shot->green_mask);
    const int blue = MaskShift(shot->blue_mask);
    for (int y = 0; y < rect.height; ++y) {
      for (int x = 0; x < rect.width; ++x) {
        const unsigned long pixel = XGetPixel(shot, x, y);
        image.SetRGB(x, y, static_cast<unsigned char>((pixel & shot->red_mask) >> red),
                     static_cast<unsigned char>((pixel & shot->green_mask) >> green),
                     static_cast<unsigned char>((pixel & shot->blue_mask) >> blue));
      }
    }
    XDestroyImage(shot);
  }
  XCloseDisplay(display);
  return image;
}

}  // namespace station::ui::window::testing
