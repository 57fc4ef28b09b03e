/*
 * Draws a button from a normal, a hover and a disabled picture, with an optional centred caption,
 * and turns mouse events into a button command. The enter and leave handlers and DoEnable change
 * the state and ask for a repaint, and OnPaint then picks the picture through CurrentBitmap.
 * SetWhiteMask changes the pictures held at that moment, so it has to follow LoadBitmaps, and a
 * later load needs it again.
 */
#include "station/ui/window/hover_button.h"

#include <wx/dcbuffer.h>
#include <wx/tooltip.h>

#include "station/ui/window/artwork.h"
#include "station/ui/window/color_edit.h"

namespace station::ui::window {

CHoverButton::CHoverButton(wxWindow* parent, wxWindowID id)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
  // Every pixel is painted here, masked pictures over the parent's own background colour.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CHoverButton::OnPaint, this);
  Bind(wxEVT_ENTER_WINDOW, &CHoverButton::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &CHoverButton::OnLeave, this);
  Bind(wxEVT_LEFT_DOWN, &CHoverButton::OnPress, this);
  Bind(wxEVT_LEFT_UP, &CHoverButton::OnClick, this);
}

bool CHoverButton::LoadBitmaps(uint32_t normal_id, uint32_t hover_id, uint32_t disabled_id) {
  return LoadBitmaps(LoadStationBitmap(normal_id), LoadStationBitmap(hover_id),
                     LoadStationBitmap(disabled_id));
}

bool CHoverButton::LoadBitmaps(const wxBitmap& normal, const wxBitmap& hover,
                               const wxBitmap& disabled) {
  // Checked before anything is stored, so a refused load leaves the old pictures and the size as
  // they were.
  if (!normal.IsOk() || !hover.IsOk() || !disabled.IsOk()) return false;
  // Each picture resizes the button as it is taken, so the last one, the disabled picture,
  // decides the size.
  normal_ = normal;
  TakeSizeOf(normal_);
  hover_bitmap_ = hover;
  TakeSizeOf(hover_bitmap_);
  disabled_ = disabled;
  TakeSizeOf(disabled_);
  Refresh();
  return true;
}

void CHoverButton::TakeSizeOf(const wxBitmap& bitmap) {
  const wxSize size = bitmap.GetSize();
  SetMinSize(size);
  SetSize(size);
  // Drops the cached best size, so the next layout asks DoGetBestSize again.
  InvalidateBestSize();
}

void CHoverButton::SetToolTipText(uint32_t string_id, station::UiLanguage language, bool activate) {
  const std::string text = station::CStringTable(language).Load(string_id);
  // An id without text changes nothing, not even the active state the caller passed.
  if (text.empty()) return;
  SetToolTipText(text, activate);
}

void CHoverButton::SetToolTipText(const std::string& text, bool activate) {
  tool_tip_created_ = true;
  tool_tip_ = text;
  ActivateToolTip(activate);
}

void CHoverButton::ActivateToolTip(bool activate) {
  if (!tool_tip_created_) return;
  tool_tip_active_ = activate;
  if (activate) {
    // The window owns the tip it is given, so a new one is made for each activation from the
    // stored text.
    SetToolTip(new wxToolTip(wxString::FromUTF8(tool_tip_)));
  } else {
    UnsetToolTip();
  }
}

void CHoverButton::SetWhiteMask() {
  for (wxBitmap* bitmap : {&normal_, &hover_bitmap_, &disabled_}) {
    // The bitmap takes ownership of the mask.
    if (bitmap->IsOk()) bitmap->SetMask(new wxMask(*bitmap, *wxWHITE));
  }
  Refresh();
}

const wxBitmap& CHoverButton::CurrentBitmap() const {
  // Tested before the hover flag, so a disabled button under the pointer still shows its disabled
  // picture.
  if (!IsThisEnabled()) return disabled_;
  if (hover_) return hover_bitmap_;
  return normal_;
}

// The face asked for, else "Arial". The original chose "MS Sans Serif" on a Japanese system
// (language 0x411); the station's language service never reports that language.
wxFont CHoverButton::CaptionFont() const {
  // A width of 0 leaves the character width to the platform; the height is in pixels.
  wxFont font(
      wxFontInfo(wxSize(0, font_height_))
          .FaceName(font_face_.empty() ? wxString("Arial") : wxString::FromUTF8(font_face_)));
  font.SetNumericWeight(font_weight_);
  return font;
}

wxSize CHoverButton::DoGetBestSize() const {
  if (disabled_.IsOk()) return disabled_.GetSize();
  return wxControl::DoGetBestSize();
}

void CHoverButton::DoEnable(bool enable) {
  wxControl::DoEnable(enable);
  Refresh();
}

void CHoverButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  const wxBitmap& bitmap = CurrentBitmap();
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, 0, 0, true);
  if (!show_caption_ || caption_.empty()) return;
  dc.SetFont(CaptionFont());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(
      ColourFromColorref(IsThisEnabled() ? kHoverCaptionColour : kDisabledCaptionColour));
  const wxString caption = wxString::FromUTF8(caption_);
  const wxSize text = dc.GetTextExtent(caption);
  const wxSize area = GetClientSize();
  // In an area 120 wide, a caption 40 wide starts at x = 40. A caption wider than the area gets a
  // negative start and is cut at both ends.
  dc.DrawText(caption, (area.x - text.x) / 2, (area.y - text.y) / 2);
}

void CHoverButton::OnEnter(wxMouseEvent& event) {
  hover_ = true;
  Refresh();
  event.Skip();
}

void CHoverButton::OnLeave(wxMouseEvent& event) {
  hover_ = false;
  // Forgets the press, so pressing, leaving, coming back and releasing is no click.
  pressed_ = false;
  Refresh();
  event.Skip();
}

void CHoverButton::OnPress(wxMouseEvent& event) {
  pressed_ = true;
  event.Skip();
}

// A click is a press and a release on the button; the window hears it as the button's command.
void CHoverButton::OnClick(wxMouseEvent& event) {
  event.Skip();
  const bool clicked = pressed_ && GetClientRect().Contains(event.GetPosition());
  // Cleared before the early return, so one press gives at most one command.
  pressed_ = false;
  if (!clicked || !IsThisEnabled()) return;
  wxCommandEvent command(wxEVT_BUTTON, GetId());
  command.SetEventObject(this);
  // Command events travel up to the parents, so a handler bound on the panel hears this one.
  ProcessWindowEvent(command);
}

}  // namespace station::ui::window
