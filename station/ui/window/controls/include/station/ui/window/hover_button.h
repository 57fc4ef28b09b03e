#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include <cstdint>
#include <string>

#include "station/settings/string_table.h"

// The handler link's bitmap button: a normal, a hover and a disabled picture, a tool tip and an
// optional caption.
namespace station::ui::window {

// Caption colours (COLORREF).
inline constexpr uint32_t kHoverCaptionColour = 0xFFAF0E;
inline constexpr uint32_t kDisabledCaptionColour = 0xC0C0C0;

class CHoverButton : public wxControl {
 public:
  CHoverButton(wxWindow* parent, wxWindowID id);

  // The pictures by bitmap id (see artwork.h); the button takes the size of each as it is
  // loaded, so the last one sets it. False when an id has no picture.
  bool LoadBitmaps(uint32_t normal_id, uint32_t hover_id, uint32_t disabled_id);
  // The same with pictures at hand; false when one of them is not valid.
  bool LoadBitmaps(const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& disabled);
  // The tool tip from a string id in the language; an id without text changes nothing.
  void SetToolTipText(uint32_t string_id, station::UiLanguage language, bool activate = true);
  void SetToolTipText(const std::string& text, bool activate = true);
  void ActivateToolTip(bool activate);
  void SetFontHeight(int height) { font_height_ = height; }
  void SetFontWeight(int weight) { font_weight_ = weight; }
  void SetFontFace(const std::string& face) { font_face_ = face; }
  void ShowCaption(bool show) { show_caption_ = show; }
  void SetCaption(const std::string& text) { caption_ = text; }
  // Makes white pixels of every picture transparent (the window region of the original).
  void SetWhiteMask();

  bool IsHovering() const { return hover_; }
  const std::string& ToolTipText() const { return tool_tip_; }
  bool ToolTipActive() const { return tool_tip_active_; }
  int FontHeight() const { return font_height_; }
  int FontWeight() const { return font_weight_; }
  // The picture the button draws now (normal, hover or disabled).
  const wxBitmap& CurrentBitmap() const;
  // The caption's font: the face (or "Arial"), the height in pixels and the weight.
  wxFont CaptionFont() const;

 protected:
  wxSize DoGetBestSize() const override;
  void DoEnable(bool enable) override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnPress(wxMouseEvent& event);
  void OnClick(wxMouseEvent& event);
  void TakeSizeOf(const wxBitmap& bitmap);

  wxBitmap normal_;
  wxBitmap hover_bitmap_;
  wxBitmap disabled_;
  std::string tool_tip_;
  bool tool_tip_active_ = false;
  std::string font_face_;
  int font_height_ = 16;
  int font_weight_ = 600;
  bool show_caption_ = false;
  std::string caption_;
  bool hover_ = false;
  bool tool_tip_created_ = false;
  bool pressed_ = false;
};

}  // namespace station::ui::window
