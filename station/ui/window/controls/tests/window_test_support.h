#pragma once

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "station/ui/window/screen_grab.h"

// Helpers of the control tests: a frame on the virtual display, waiting for the toolkit to draw,
// reading back what it drew and keeping it as a PNG in the build's screenshots/ folder.
namespace station::ui::window::testing {

using window::GrabScreen;
using window::GrabScreenRect;

// Lets the toolkit run until `done` holds or `limit_ms` of real time have passed.
inline bool PumpUntil(const std::function<bool()>& done, long limit_ms = 3000) {
  wxStopWatch watch;
  while (!done()) {
    if (watch.Time() > limit_ms) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  return true;
}

// Lets the toolkit handle what is pending, then draw.
inline void Settle(wxWindow* window) {
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  window->Refresh();
  window->Update();
  for (int i = 0; i < 5; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
}

// A frame shown at a fixed place on the virtual display.
inline wxFrame* ShowFrame(const wxSize& size, const std::string& title = "controls") {
  auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxPoint(40, 40), size);
  frame->Show();
  PumpUntil([frame] { return frame->IsShownOnScreen(); });
  return frame;
}

// The part of the whole display that is not the bare (black) root window.
inline wxImage GrabShownWindows() {
  const wxSize display = wxGetDisplaySize();
  const wxImage image = GrabScreenRect(wxRect(display));
  wxRect used;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) || image.GetGreen(x, y) || image.GetBlue(x, y)) {
        used.Union(wxRect(x, y, 1, 1));
      }
    }
  }
  return used.IsEmpty() ? image : image.GetSubImage(used);
}

inline std::string SaveScreenshot(const wxImage& image, const std::string& name) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  const std::filesystem::path folder = STATION_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (name + ".png")).string();
  image.SaveFile(path, wxBITMAP_TYPE_PNG);
  std::printf("screenshot: %s\n", path.c_str());
  return path;
}

// Counts the pixels of `image` inside `area` whose colour lies within `tolerance` of `colour` in
// each channel.
inline int CountPixels(const wxImage& image, const wxRect& area, const wxColour& colour,
                       int tolerance = 8) {
  int count = 0;
  for (int y = area.y; y < area.GetBottom() + 1; ++y) {
    for (int x = area.x; x < area.GetRight() + 1; ++x) {
      if (std::abs(image.GetRed(x, y) - colour.Red()) <= tolerance &&
          std::abs(image.GetGreen(x, y) - colour.Green()) <= tolerance &&
          std::abs(image.GetBlue(x, y) - colour.Blue()) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace station::ui::window::testing
