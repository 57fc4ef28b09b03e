/*
 * Shows a text label whose state is split: the model holds colours, font description, flashing and
 * link settings, while the window holds the label text, the real font and the border style. A
 * setter converts its argument to the model's form, stores it and, where the look changes, queues
 * a repaint; font setters also rebuild the window's font in between, because painting uses that
 * one. A timer advances the flashing for as long as the model asks for it. A left click hands the
 * label text to the model, whose answer decides whether the parent is notified and whether an
 * error box appears.
 */
#include "station/ui/window/color_button.h"

#include <wx/dcbuffer.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

namespace station::ui::window {

wxDEFINE_EVENT(EVT_COLOR_LABEL_CLICK, wxCommandEvent);

namespace {

// The model keeps colours as 0x00RRGGBB.
uint32_t RgbOf(const wxColour& colour) {
  // Red 0x12, green 0x34 and blue 0x56 give 0x123456; an alpha value is dropped.
  return (static_cast<uint32_t>(colour.Red()) << 16) | (colour.Green() << 8) | colour.Blue();
}

// The inverse of RgbOf; the masks ignore whatever stands above the low 24 bits.
wxColour ColourOf(uint32_t rgb) {
  return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

CColorButton::CColorButton(wxWindow* parent, wxWindowID id, const wxString& text,
                           const wxPoint& pos, const wxSize& size, LabelAlign align,
                           LinkOpener opener)
    : wxControl(parent, id, pos, size, wxBORDER_NONE),
      model_(std::move(opener)),
      align_(align),
      timer_(this, kLabelFlashTimer) {
  // The text lives only in the window's label; painting and clicks read it back from there.
  SetLabel(text);
  // wxAutoBufferedPaintDC in OnPaint requires this style, which leaves the whole background to the
  // paint handler.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  model_.SetTextColor(RgbOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
  const uint32_t face = RgbOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  model_.SetBkColor(face, face, false);
  // The font description starts as the window's own.
  const wxFont font = parent != nullptr ? parent->GetFont() : *wxNORMAL_FONT;
  // The weight is reduced to two values, 700 for bold or heavier and 400 for the rest, to suit the
  // threshold in ApplyFont.
  model_.SetFont({std::string(font.GetFaceName().utf8_str()), font.GetPointSize(),
                  font.GetWeight() >= wxFONTWEIGHT_BOLD ? 700 : 400,
                  font.GetStyle() == wxFONTSTYLE_ITALIC, font.GetUnderlined(), 0, 0});
  ApplyFont();
  Bind(wxEVT_PAINT, &CColorButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CColorButton::OnLeftDown, this);
  Bind(wxEVT_SYS_COLOUR_CHANGED, &CColorButton::OnSysColourChanged, this);
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { FlashTick(); }, kLabelFlashTimer);
  // This comes after ApplyFont so that the best size is taken with the final font. A half-given
  // size such as (100, -1) differs from wxDefaultSize and is left as it is.
  if (size == wxDefaultSize) SetInitialSize(GetBestSize());
}

void CColorButton::Redraw() {
  // A transparent label shows what the parent draws behind it.
  if (model_.Transparent() && GetParent() != nullptr) GetParent()->RefreshRect(GetRect());
  Refresh();
}

// Rebuilds the window's font from the model's description, so it has to run after the model
// changed and before the repaint. An empty face leaves the choice to the toolkit. Only bold or
// normal survives: a weight of 600 is drawn as normal.
void CColorButton::ApplyFont() {
  const LabelFont& f = model_.Font();
  wxFontInfo info(f.points);
  if (!f.face.empty()) info.FaceName(wxString::FromUTF8(f.face));
  info.Bold(f.weight >= 700).Italic(f.italic).Underlined(f.underline);
  SetFont(wxFont(info));
}

void CColorButton::SetBkColor(const wxColour& colour, const wxColour& gradient, bool use_gradient) {
  // Without a valid gradient colour, as with the default argument, the plain colour serves as both
  // ends, so RgbOf never reads the channels of an invalid wxColour.
  model_.SetBkColor(RgbOf(colour), gradient.IsOk() ? RgbOf(gradient) : RgbOf(colour), use_gradient);
  Redraw();
}

void CColorButton::SetTextColor(const wxColour& colour) {
  model_.SetTextColor(RgbOf(colour));
  Redraw();
}

void CColorButton::SetText(const wxString& text) {
  SetLabel(text);
  Redraw();
}

void CColorButton::SetFontBold(bool bold) {
  model_.SetFontBold(bold);
  ApplyFont();
  Redraw();
}

void CColorButton::SetFontName(const wxString& face) {
  model_.SetFontName(std::string(face.utf8_str()));
  ApplyFont();
  Redraw();
}

void CColorButton::SetFontUnderline(bool underline) {
  model_.SetFontUnderline(underline);
  ApplyFont();
  Redraw();
}

void CColorButton::SetFontItalic(bool italic) {
  model_.SetFontItalic(italic);
  ApplyFont();
  Redraw();
}

void CColorButton::SetFontSize(int points) {
  model_.SetFontSize(points);
  ApplyFont();
  Redraw();
}

// Changes only the given bit and keeps the other style bits, so the sunken and simple borders can
// be switched independently.
void CColorButton::SetStyleFlag(long flag, bool on) {
  long style = GetWindowStyleFlag();
  style = on ? (style | flag) : (style & ~flag);
  SetWindowStyleFlag(style);
  Redraw();
}

void CColorButton::SetSunken(bool sunken) {
  SetStyleFlag(wxBORDER_SUNKEN, sunken);
}

void CColorButton::SetBorder(bool border) {
  SetStyleFlag(wxBORDER_SIMPLE, border);
}

void CColorButton::SetTransparent(bool transparent) {
  model_.SetTransparent(transparent);
  Redraw();
}

// Asks the model instead of taking the caller's flag, because text and background flashing share
// this one timer. Stopping first also makes a running timer begin a full new period.
void CColorButton::StartOrStopTimer() {
  timer_.Stop();
  if (model_.FlashTimerRunning()) timer_.Start(static_cast<int>(kLabelFlashPeriodMs));
  Redraw();
}

void CColorButton::FlashText(bool flash) {
  model_.FlashText(flash);
  StartOrStopTimer();
}

void CColorButton::FlashBackground(bool flash) {
  model_.FlashBackground(flash);
  StartOrStopTimer();
}

void CColorButton::FlashTick() {
  model_.Tick();
  Redraw();
}

void CColorButton::SetLink(bool link, bool notify_parent) {
  model_.SetLink(link, notify_parent);
}

void CColorButton::SetMailLink(bool link, bool notify_parent) {
  model_.SetMailLink(link, notify_parent);
}

void CColorButton::SetLinkUrl(const wxString& url) {
  model_.SetLinkUrl(std::string(url.utf8_str()));
}

void CColorButton::SetLinkCursor(const wxCursor& cursor) {
  SetCursor(cursor);
}

void CColorButton::SetRotationAngle(int degrees) {
  model_.SetRotationAngle(degrees);
  Redraw();
}

void CColorButton::SetHighlightColor(const wxColour& colour) {
  model_.SetHighlightColor(RgbOf(colour));
  Redraw();
}

void CColorButton::SetLabelFont(const LabelFont& font) {
  model_.SetFont(font);
  ApplyFont();
  Redraw();
}

// The result is a copy, so whatever the parent's handler changes does not alter the later steps.
// The parent hears of the click before an error box can block.
LabelClick CColorButton::ClickNow() {
  const LabelClick click = model_.Click(std::string(GetLabel().utf8_str()));
  if (click.notify_parent && GetParent() != nullptr) {
    wxCommandEvent notice(EVT_COLOR_LABEL_CLICK, GetId());
    notice.SetInt(static_cast<int>(kLabelClickNotification));
    notice.SetEventObject(this);
    // The handler runs to its end before this call returns. The event enters at the parent, not at
    // the label itself.
    GetParent()->GetEventHandler()->ProcessEvent(notice);
  }
  if (click.open_failed) {
    wxMessageBox("The link \"" + wxString::FromUTF8(click.opened) +
                     "\" could not be opened: xdg-open did not start it.",
                 "Link", wxOK | wxICON_ERROR, this);
  }
  return click;
}

void CColorButton::OnLeftDown(wxMouseEvent& event) {
  ClickNow();
  event.Skip();  // the click goes on to the toolkit
}

// A label without a gradient takes the new button face colour in place of its current background,
// while a gradient label keeps both its colours.
void CColorButton::OnSysColourChanged(wxSysColourChangedEvent& event) {
  const uint32_t face = RgbOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  if (!model_.UsesGradient()) model_.SetBkColor(face, face, false);
  Redraw();
  event.Skip();
}

void CColorButton::OnPaint(wxPaintEvent& /*event*/) {
  wxAutoBufferedPaintDC dc(this);
  const wxRect area(GetClientSize());
  // Transparency wins over a gradient, and a gradient over the solid fill. Each branch covers the
  // whole client area, which the buffered drawing needs since nothing else erases it.
  if (model_.Transparent() && GetParent() != nullptr) {
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
  } else if (model_.UsesGradient()) {
    dc.GradientFillLinear(area, ColourOf(model_.PaintedBackground()),
                          ColourOf(model_.GradientColour()), wxEAST);
  } else {
    dc.SetBackground(wxBrush(ColourOf(model_.PaintedBackground())));
    dc.Clear();
  }
  // The background is already drawn here, so hidden text leaves an empty label instead of the
  // previous picture.
  if (!model_.TextVisible()) return;
  dc.SetFont(GetFont());
  dc.SetTextForeground(ColourOf(model_.TextColour()));
  const wxString text = GetLabel();
  const LabelTextFormat format = TextFormatOf(align_, false, std::string(text.utf8_str()));
  // The escapement counts tenths of a degree: 900 turns the text by 90 degrees counter-clockwise.
  // Rotated text starts at the bottom left corner and skips the alignment and tab handling below.
  if (model_.Font().escapement != 0) {
    dc.DrawRotatedText(text, 0, area.GetHeight() - 1, model_.Font().escapement / 10.0);
    return;
  }
  int alignment = wxALIGN_TOP;
  if (format.center) alignment |= wxALIGN_CENTER_HORIZONTAL;
  if (format.right) alignment |= wxALIGN_RIGHT;
  if (format.vertical_center) alignment |= wxALIGN_CENTER_VERTICAL;
  wxString shown = text;
  // Only the drawn copy is altered. A tab becomes eight spaces wherever it stands, not a jump to a
  // tab stop, and line ends become the single "\n" at which DrawLabel breaks lines.
  if (format.expand_tabs) shown.Replace("\t", "        ");
  shown.Replace("\r\n", "\n");
  dc.DrawLabel(shown, area, alignment);
}

}  // namespace station::ui::window
