#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "station/ui/dialogs/desktop_opener.h"

// The colour label: a self-drawn text with its own colours, font, flashing and link behaviour.
// This is what it decides; the control draws it.
namespace station::ui {

// The static styles that decide the text layout.
enum class LabelAlign { kLeft, kCenter, kRight, kLeftNoWrap };

// How the text is laid out in the label.
struct LabelTextFormat {
  bool center = false;
  bool right = false;
  bool word_break = false;
  bool expand_tabs = false;
  bool vertical_center = false;
  bool single_line = false;
  bool operator==(const LabelTextFormat&) const = default;
};

// The text format of a style: centred, right and left (other than no-wrap) break words; a tab adds
// tab expansion; the centre-image style overrides all with centred, and single-line vertically
// centred when the text holds no "\r\n".
LabelTextFormat TextFormatOf(LabelAlign align, bool center_image, const std::string& text);

// The label's font: face, size and the flags the setters change.
struct LabelFont {
  std::string face;
  int points = 9;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  int escapement = 0;  // tenths of a degree
  int orientation = 0;
  bool operator==(const LabelFont&) const = default;
};

enum class FlashKind { kNone = 0, kText = 1, kBackground = 2 };
enum class LinkKind { kNone = 0, kOpen = 1, kMail = 2 };

// What a click on the label does.
struct LabelClick {
  bool notify_parent = false;  // the parent gets kLabelClickNotification with the label's id
  std::string opened;          // the target handed to the opener, empty for none
  bool open_failed = false;
};

// The notification code a parent gets for a click when the label notifies it.
constexpr uint32_t kLabelClickNotification = 0x8200;
// The flash timer's id and period.
constexpr uint32_t kLabelFlashTimer = 1;
constexpr uint32_t kLabelFlashPeriodMs = 500;

// Opens a link target with the desktop's default handler; true when it started.
using LinkOpener = std::function<bool(const std::string& target)>;

class CColorLabelModel {
 public:
  explicit CColorLabelModel(LinkOpener opener = OpenWithDesktop) : opener_(std::move(opener)) {}

  // Colours are 0x00RRGGBB.
  void SetBkColor(uint32_t colour, uint32_t gradient, bool use_gradient);
  void SetTextColor(uint32_t colour) { text_colour_ = colour; }
  void SetHighlightColor(uint32_t colour) { highlight_colour_ = colour; }
  void SetTransparent(bool transparent) { transparent_ = transparent; }
  uint32_t BackgroundColour() const { return background_colour_; }
  uint32_t GradientColour() const { return gradient_colour_; }
  bool UsesGradient() const { return gradient_; }
  uint32_t TextColour() const { return text_colour_; }
  uint32_t HighlightColour() const { return highlight_colour_; }
  bool Transparent() const { return transparent_; }

  void SetFont(const LabelFont& font) { font_ = font; }
  void SetFontBold(bool bold) { font_.weight = bold ? 700 : 400; }
  void SetFontName(const std::string& face) { font_.face = face; }
  void SetFontUnderline(bool underline) { font_.underline = underline; }
  void SetFontItalic(bool italic) { font_.italic = italic; }
  void SetFontSize(int points) { font_.points = points; }
  void SetRotationAngle(int degrees) { font_.escapement = font_.orientation = degrees * 10; }
  const LabelFont& Font() const { return font_; }

  // Flashing: each call stops a running flash; a set flag starts the timer with its kind.
  // Returns whether the flash timer runs afterwards.
  bool FlashText(bool flash);
  bool FlashBackground(bool flash);
  bool FlashTimerRunning() const { return timer_running_; }
  FlashKind Flash() const { return flash_kind_; }
  // One timer tick: the flash phase changes.
  void Tick() { toggle_ = !toggle_; }
  // Whether the text is drawn in this phase, and the colour the background is filled with.
  bool TextVisible() const;
  uint32_t PaintedBackground() const;

  void SetLink(bool link, bool notify_parent);
  void SetMailLink(bool link, bool notify_parent);
  void SetLinkUrl(const std::string& url) { link_url_ = url; }
  LinkKind Link() const { return link_kind_; }
  bool NotifiesParent() const { return notify_parent_; }
  // A left click with the label's window text.
  LabelClick Click(const std::string& window_text) const;

 private:
  LinkOpener opener_;
  uint32_t text_colour_ = 0x000000;
  uint32_t background_colour_ = 0xF0F0F0;
  uint32_t gradient_colour_ = 0xF0F0F0;
  bool gradient_ = false;
  uint32_t highlight_colour_ = 0xFFFFFF;
  bool transparent_ = false;
  LabelFont font_;
  bool timer_running_ = false;
  FlashKind flash_kind_ = FlashKind::kNone;
  bool toggle_ = false;
  LinkKind link_kind_ = LinkKind::kNone;
  bool notify_parent_ = false;
  std::string link_url_;
};

}  // namespace station::ui
