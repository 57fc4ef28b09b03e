#include "station/ui/window/artwork.h"

#include <wx/brush.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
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
  wxColour badge;
  wxColour sign;
};

LinkColours ColoursOf(bool connected, bool enabled) {
  if (!enabled) {
    return {wxColour(205, 205, 205), wxColour(150, 150, 150), wxColour(180, 180, 180),
            wxColour(240, 240, 240)};
  }
  if (connected) {
    return {wxColour(70, 120, 200), wxColour(30, 50, 100), wxColour(40, 170, 60),
            wxColour(240, 250, 240)};
  }
  return {wxColour(150, 150, 150), wxColour(80, 80, 80), wxColour(210, 40, 40),
          wxColour(250, 240, 240)};
}

// A plug (left, prongs to the right) and a socket (right) on a cable; connected, the prongs sit
// in the socket; disconnected, the two stand apart. A badge in the upper right corner tells the
// state: a tick on green, a cross on red.
void DrawLink(wxDC& dc, bool connected, const LinkColours& colours) {
  // Hard edges: a blend of a picture's edge with the white around it would escape the mask.
  if (wxGraphicsContext* context = dc.GetGraphicsContext()) {
    context->SetAntialiasMode(wxANTIALIAS_NONE);
  }
  const int apart = connected ? 0 : 5;
  dc.SetPen(wxPen(colours.outline, 1));
  dc.SetBrush(wxBrush(colours.outline));
  dc.DrawRectangle(0, 31, 9 - apart, 4);
  dc.DrawRectangle(41 + apart, 31, 7 - apart, 4);
  dc.DrawRectangle(21 - apart, 26, 7, 3);
  dc.DrawRectangle(21 - apart, 37, 7, 3);
  dc.SetBrush(wxBrush(colours.body));
  dc.DrawRoundedRectangle(8 - apart, 22, 14, 22, 3);
  dc.DrawRoundedRectangle(27 + apart, 21, 15, 24, 2);

  dc.SetPen(wxPen(colours.outline, 1));
  dc.SetBrush(wxBrush(colours.badge));
  dc.DrawCircle(37, 10, 9);
  dc.SetPen(wxPen(colours.sign, 3));
  if (connected) {
    dc.DrawLine(32, 10, 36, 14);
    dc.DrawLine(36, 14, 42, 6);
  } else {
    dc.DrawLine(33, 6, 41, 14);
    dc.DrawLine(41, 6, 33, 14);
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
