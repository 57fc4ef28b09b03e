#include "station/ui/window/artwork.h"

#include <wx/brush.h>
#include <wx/dcmemory.h>
#include <wx/pen.h>

namespace station::ui::window {
namespace {

constexpr int kLinkSide = 48;
constexpr int kIconSide = 32;

// The colours of one link picture. White is the pictures' background and the key colour of the
// hover button's mask, so no part of a picture is pure white.
struct LinkColours {
  wxColour body;
  wxColour outline;
  wxColour mark;
};

LinkColours ColoursOf(bool connected, bool enabled) {
  if (!enabled) {
    return {wxColour(200, 200, 200), wxColour(150, 150, 150), wxColour(170, 170, 170)};
  }
  if (connected) {
    return {wxColour(40, 170, 60), wxColour(20, 90, 30), wxColour(250, 210, 40)};
  }
  return {wxColour(150, 150, 150), wxColour(80, 80, 80), wxColour(210, 40, 40)};
}

// A plug (left, prongs to the right) and a socket (right); connected, the prongs sit in the
// socket; disconnected, a gap with a red cross parts them.
void DrawLink(wxDC& dc, bool connected, const LinkColours& colours) {
  const int gap = connected ? 0 : 8;
  dc.SetPen(wxPen(colours.outline, 1));
  dc.SetBrush(wxBrush(colours.outline));
  // Cables.
  dc.DrawRectangle(0, 22, 8, 4);
  dc.DrawRectangle(40, 22, 8, 4);
  // Plug body and its two prongs.
  dc.SetBrush(wxBrush(colours.body));
  dc.DrawRectangle(8, 14, 12 - gap / 2, 20);
  dc.SetBrush(wxBrush(colours.outline));
  dc.DrawRectangle(20 - gap / 2, 17, 6, 4);
  dc.DrawRectangle(20 - gap / 2, 27, 6, 4);
  // Socket body.
  dc.SetBrush(wxBrush(colours.body));
  dc.DrawRectangle(26 + gap / 2, 12, 14 - gap / 2, 24);
  if (!connected) {
    dc.SetPen(wxPen(colours.mark, 3));
    dc.DrawLine(18, 4, 30, 10);
    dc.DrawLine(18, 10, 30, 4);
    dc.DrawLine(18, 38, 30, 44);
    dc.DrawLine(18, 44, 30, 38);
  } else {
    dc.SetPen(wxPen(colours.mark, 2));
    dc.DrawLine(22, 6, 26, 10);
    dc.DrawLine(26, 6, 22, 10);
  }
}

wxBitmap LinkBitmap(bool connected, bool enabled) {
  wxBitmap bitmap(kLinkSide, kLinkSide, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  DrawLink(dc, connected, ColoursOf(connected, enabled));
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

wxBitmap LoadStationBitmap(uint32_t id) {
  switch (id) {
    case kBitmapLinkConnected:
      return LinkBitmap(true, true);
    case kBitmapLinkConnectedDisabled:
      return LinkBitmap(true, false);
    case kBitmapLinkDisconnected:
      return LinkBitmap(false, true);
    case kBitmapLinkDisconnectedDisabled:
      return LinkBitmap(false, false);
    default:
      return wxBitmap();
  }
}

// A flash drive: a blue body with a silver connector and a green activity light.
wxIcon StationIcon() {
  wxBitmap bitmap(kIconSide, kIconSide, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(20, 40, 110), 1));
    dc.SetBrush(wxBrush(wxColour(40, 90, 200)));
    dc.DrawRoundedRectangle(2, 9, 20, 14, 3);
    dc.SetPen(wxPen(wxColour(90, 90, 90), 1));
    dc.SetBrush(wxBrush(wxColour(190, 190, 190)));
    dc.DrawRectangle(21, 11, 9, 10);
    dc.SetBrush(wxBrush(wxColour(90, 90, 90)));
    dc.DrawRectangle(24, 13, 2, 2);
    dc.DrawRectangle(24, 17, 2, 2);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(120, 230, 120)));
    dc.DrawRectangle(5, 14, 3, 3);
  }
  bitmap.SetMask(new wxMask(bitmap, *wxWHITE));
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

}  // namespace station::ui::window
