/*
 * Copies a screen rectangle into a toolkit image over a display connection opened and closed
 * within each call, so no state carries from one grab to the next.
 */
#include "station/ui/window/screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace station::ui::window {
namespace {

// Counts the zero bits below the mask's lowest set bit: 0xff0000 gives 16. A zero mask gives 0;
// without that test the loop would never end.
int MaskShift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

wxImage GrabScreenRect(const wxRect& rect) {
  Display* display = XOpenDisplay(nullptr);
  // An empty rectangle is refused with the connection already open, so it must be closed here.
  if (display == nullptr || rect.width <= 0 || rect.height <= 0) {
    if (display != nullptr) XCloseDisplay(display);
    return wxImage();
  }
  XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                           static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                           AllPlanes, ZPixmap);
  wxImage image;
  // A null shot skips the copy and leaves the image empty.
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

wxImage GrabScreen(wxWindow* window) {
  return GrabScreenRect(window->GetScreenRect());
}

}  // namespace station::ui::window
