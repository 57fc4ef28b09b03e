/*
 * Turns a label's style, flash and link settings into answers a control can draw or act on. The
 * setters only store state; the flash calls, Tick and the two paint queries share the timer flag,
 * the flash kind and the phase, so the owner runs the real timer and calls Tick.
 */
#include "station/ui/dialogs/color_label_model.h"

namespace station::ui {

LabelTextFormat TextFormatOf(LabelAlign align, bool center_image, const std::string& text) {
  LabelTextFormat format;
  if (center_image) {
    format.center = true;
    if (text.find("\r\n") == std::string::npos) {
      format.vertical_center = true;
      format.single_line = true;
    }
    // Returning here skips the alignment and the tab check, so tabs are not expanded in this
    // style.
    return format;
  }
  switch (align) {
    case LabelAlign::kCenter:
      format.center = true;
      format.word_break = true;
      break;
    case LabelAlign::kRight:
      format.right = true;
      format.word_break = true;
      break;
    case LabelAlign::kLeftNoWrap:
      break;
    case LabelAlign::kLeft:
      format.word_break = true;
      break;
  }
  format.expand_tabs = text.find('\t') != std::string::npos;
  return format;
}

void CColorLabelModel::SetBkColor(uint32_t colour, uint32_t gradient, bool use_gradient) {
  background_colour_ = colour;
  gradient_colour_ = gradient;
  gradient_ = use_gradient;
}

bool CColorLabelModel::FlashText(bool flash) {
  timer_running_ = false;
  // Resetting the phase makes a restarted flash begin with the text visible.
  toggle_ = false;
  if (flash) {
    timer_running_ = true;
    flash_kind_ = FlashKind::kText;
  } else {
    flash_kind_ = FlashKind::kNone;
  }
  return timer_running_;
}

bool CColorLabelModel::FlashBackground(bool flash) {
  timer_running_ = false;
  toggle_ = false;
  if (flash) {
    timer_running_ = true;
    flash_kind_ = FlashKind::kBackground;
  }
  return timer_running_;
}

bool CColorLabelModel::TextVisible() const {
  // The timer flag must be tested too, since FlashBackground(false) leaves the flash kind set.
  return !(timer_running_ && flash_kind_ == FlashKind::kText && toggle_);
}

uint32_t CColorLabelModel::PaintedBackground() const {
  // Background flashing swaps in the highlight colour every other tick.
  if (timer_running_ && flash_kind_ == FlashKind::kBackground && toggle_) {
    return highlight_colour_;
  }
  return background_colour_;
}

void CColorLabelModel::SetLink(bool link, bool notify_parent) {
  // Both link setters write the same kind, so the last call wins and a false clears either link.
  link_kind_ = link ? LinkKind::kOpen : LinkKind::kNone;
  notify_parent_ = notify_parent;
}

void CColorLabelModel::SetMailLink(bool link, bool notify_parent) {
  link_kind_ = link ? LinkKind::kMail : LinkKind::kNone;
  notify_parent_ = notify_parent;
}

LabelClick CColorLabelModel::Click(const std::string& window_text) const {
  LabelClick click;
  // Notifying the parent takes precedence: no target is opened, even with a link set.
  if (notify_parent_) {
    click.notify_parent = true;
    return click;
  }
  if (link_kind_ == LinkKind::kOpen) {
    click.opened = link_url_.empty() ? window_text : link_url_;
  } else if (link_kind_ == LinkKind::kMail) {
    click.opened = "mailto:" + window_text;
  }
  // Without a target or an opener nothing runs, and open_failed stays false.
  if (!click.opened.empty() && opener_) click.open_failed = !opener_(click.opened);
  return click;
}

}  // namespace station::ui
