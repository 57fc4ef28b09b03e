#pragma once

#include <wx/window.h>

#include <cstdint>
#include <vector>

#include "station/ui/dialogs/hex_view_model.h"

namespace station::ui::window {

// The clipboard format of the raw bytes the hex view copies and pastes.
constexpr const char* kBinaryDataFormat = "BinaryData";

// A child control that shows a byte buffer in an offset, a hexadecimal and a character column and
// edits it: selection with mouse and Shift, typing, Insert, Delete, Backspace, the clipboard
// (Ctrl+C, Ctrl+X, Ctrl+V, and the context menu's Copy, Cut, Paste, Clear, Select All). It keeps
// its own copy of the bytes; the owner reads them back with GetData.
class CHexView : public wxWindow {
 public:
  CHexView(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
           const wxSize& size = wxDefaultSize);

  void SetData(const uint8_t* bytes, int length, int start = 0, bool invert = false);
  int GetData(uint8_t* out, int n) const { return model_.GetData(out, n); }
  int GetDataAt(uint8_t* out, int n, int offset) const { return model_.GetDataAt(out, n, offset); }
  std::vector<uint8_t> Bytes() const { return model_.Bytes(); }
  void SetOptions(bool show_offset, bool show_hex, bool show_characters, bool wide_offsets);
  // False for a count below 1.
  bool SetBytesPerRow(int bytes_per_row);

  const CHexViewModel& Model() const { return model_; }

  // The clipboard commands, as the context menu and the Ctrl keys run them.
  void CopySelection();
  void CutSelection();
  void PasteClipboard();
  void ClearSelection();
  void SelectAllBytes();

  // Character and line size of the view's font, in pixels.
  wxSize CellSize() const { return wxSize(char_width_, line_height_); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnMouseDown(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnMouseUp(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnMenu(wxCommandEvent& event);

  void MeasureFont();
  void Relayout();
  // After every change: scroll bar, caret and picture follow the model.
  void Changed();
  void PlaceCaret();

  CHexViewModel model_;
  int char_width_ = 8;
  int line_height_ = 16;
};

}  // namespace station::ui::window
