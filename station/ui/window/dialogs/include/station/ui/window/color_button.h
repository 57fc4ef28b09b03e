#pragma once

#include <wx/control.h>
#include <wx/timer.h>

#include <string>

#include "station/ui/dialogs/color_label_model.h"

namespace station::ui::window {

// The parent's notice of a click on a label that notifies it: the event's id is the label's, its
// int the notification code kLabelClickNotification.
wxDECLARE_EVENT(EVT_COLOR_LABEL_CLICK, wxCommandEvent);

// A text label drawn by itself: coloured text on a solid, gradient or transparent background, its
// own font, optional flashing and optional link behaviour.
class CColorButton : public wxControl {
 public:
  CColorButton(wxWindow* parent, wxWindowID id, const wxString& text,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               LabelAlign align = LabelAlign::kLeft, LinkOpener opener = OpenWithDesktop);

  void SetBkColor(const wxColour& colour, const wxColour& gradient = wxNullColour,
                  bool use_gradient = false);
  void SetTextColor(const wxColour& colour);
  void SetText(const wxString& text);
  void SetFontBold(bool bold);
  void SetFontName(const wxString& face);
  void SetFontUnderline(bool underline);
  void SetFontItalic(bool italic);
  void SetFontSize(int points);
  void SetSunken(bool sunken);
  void SetBorder(bool border);
  void SetTransparent(bool transparent);
  void FlashText(bool flash);
  void FlashBackground(bool flash);
  void SetLink(bool link, bool notify_parent);
  void SetLinkCursor(const wxCursor& cursor);
  void SetRotationAngle(int degrees);
  void SetHighlightColor(const wxColour& colour);
  void SetLabelFont(const LabelFont& font);
  void SetMailLink(bool link, bool notify_parent);
  void SetLinkUrl(const wxString& url);

  const CColorLabelModel& Model() const { return model_; }
  // The click as the left button gives it.
  LabelClick ClickNow();
  // One flash timer tick.
  void FlashTick();

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnSysColourChanged(wxSysColourChangedEvent& event);
  void ApplyFont();
  void Redraw();
  void StartOrStopTimer();
  void SetStyleFlag(long flag, bool on);

  CColorLabelModel model_;
  LabelAlign align_;
  wxTimer timer_;
};

}  // namespace station::ui::window
