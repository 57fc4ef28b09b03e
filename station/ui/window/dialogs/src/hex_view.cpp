/*
 * Connects a byte-editing model to a wx window: the model decides about bytes, selection, caret
 * and scroll position in character cells and rows, and the window converts between those and
 * pixels. Mouse, key, scroll and clipboard input is translated into a model call, followed by
 * Changed, which recomputes the layout, scroll bar and caret and queues a repaint. Painting only
 * reads the model, so a change to it without that call would leave the screen stale. Copies go to
 * the clipboard both as raw bytes and as text, and pasting prefers the raw form.
 */
#include "station/ui/window/hex_view.h"

#include <wx/caret.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

namespace station::ui::window {
namespace {

// Copying and pasting both build the format here, so that they agree on its name.
wxDataFormat BinaryDataFormat() {
  return wxDataFormat(kBinaryDataFormat);
}

}  // namespace

// wxWANTS_CHARS lets Tab and the arrow keys reach OnKeyDown instead of moving the focus within a
// dialog. The order matters: the font is set before it is measured, and the caret needs the
// measured line height.
CHexView::CHexView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size,
               wxVSCROLL | wxHSCROLL | wxBORDER_SUNKEN | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxFont parent_font = parent != nullptr ? parent->GetFont() : *wxNORMAL_FONT;
  // A fixed-width font is required, because every column position is a cell number times one
  // character width.
  SetFont(wxFont(wxFontInfo(parent_font.GetPointSize()).Family(wxFONTFAMILY_TELETYPE)));
  MeasureFont();
  SetCaret(new wxCaret(this, 1, line_height_));  // the window owns its caret

  Bind(wxEVT_PAINT, &CHexView::OnPaint, this);
  Bind(wxEVT_SIZE, &CHexView::OnSize, this);
  for (const auto type :
       {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
        wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
        wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE}) {
    Bind(type, &CHexView::OnScroll, this);
  }
  Bind(wxEVT_LEFT_DOWN, &CHexView::OnMouseDown, this);
  Bind(wxEVT_MOTION, &CHexView::OnMouseMove, this);
  Bind(wxEVT_LEFT_UP, &CHexView::OnMouseUp, this);
  // A drag the toolkit ends (another window took the mouse) ends the selection as a release.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { model_.OnMouseUp(); });
  Bind(wxEVT_KEY_DOWN, &CHexView::OnKeyDown, this);
  Bind(wxEVT_CHAR, &CHexView::OnChar, this);
  Bind(wxEVT_SET_FOCUS, &CHexView::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CHexView::OnKillFocus, this);
  Bind(wxEVT_CONTEXT_MENU, &CHexView::OnContextMenu, this);
  Bind(wxEVT_MENU, &CHexView::OnMenu, this);
  Changed();
}

// The lower bound of 1 protects the divisions by these sizes in Relayout and the mouse handlers.
void CHexView::MeasureFont() {
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  char_width_ = std::max(dc.GetTextExtent("0").x, 1);
  line_height_ = std::max(dc.GetCharHeight(), 1);
}

void CHexView::SetData(const uint8_t* bytes, int length, int start, bool invert) {
  model_.SetData(bytes, length, start, invert);
  Changed();
}

void CHexView::SetOptions(bool show_offset, bool show_hex, bool show_characters,
                          bool wide_offsets) {
  model_.SetOptions(show_offset, show_hex, show_characters, wide_offsets);
  Changed();
}

// A refused count returns before any layout or repaint takes place.
bool CHexView::SetBytesPerRow(int bytes_per_row) {
  if (!model_.SetBytesPerRow(bytes_per_row)) return false;
  Changed();
  return true;
}

void CHexView::Relayout() {
  // Only whole lines count: a client height of 330 pixels with 16-pixel lines gives 20 rows, and
  // the last 10 pixels hold no row.
  model_.Layout(GetClientSize().y / line_height_);
}

// The layout comes first, since the scroll bar and the caret below read values that depend on the
// number of rows that fit.
void CHexView::Changed() {
  Relayout();
  // The model's maximum is the last position, whereas wx expects a count, hence the 1 added: a
  // maximum of 99 becomes a range of 100.
  SetScrollbar(wxVERTICAL, model_.ScrollPosition(), model_.RowsPerPage(),
               model_.ScrollRangeMax() + 1);
  // A thumb as large as the range leaves nothing to scroll.
  SetScrollbar(wxHORIZONTAL, 0, 1, 1);
  PlaceCaret();
  // No erasing is needed, as OnPaint clears the whole area itself.
  Refresh(false);
}

// The caret can lie outside the page after scrolling, in which case it is moved but not shown. At
// least one row counts as in view, even in a window lower than a line. Without the focus it stays
// hidden too.
void CHexView::PlaceCaret() {
  wxCaret* caret = GetCaret();
  if (caret == nullptr) return;
  caret->SetSize(model_.CaretWidth() * char_width_, line_height_);
  caret->Move(model_.CaretColumn() * char_width_, model_.CaretRow() * line_height_);
  const bool in_view = model_.HasData() && model_.CaretRow() >= 0 &&
                       model_.CaretRow() < std::max(model_.RowsPerPage(), 1);
  caret->Show(in_view && HasFocus());
}

void CHexView::OnPaint(wxPaintEvent& /*event*/) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (!model_.HasData()) return;
  dc.SetFont(GetFont());
  const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  const wxColour back = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  const wxColour high_text = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
  const wxColour high_back = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  // In this mode DrawText fills the space behind the characters, which is what makes the selection
  // colour visible.
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  // Takes cell coordinates and sets both colours on each call, so a selected cell does not colour
  // the next one. With 8 by 16 pixel cells, column 10 in row 2 lands at (80, 32).
  const auto draw = [&](const std::string& cell, int column, int row, bool selected) {
    dc.SetTextForeground(selected ? high_text : text);
    dc.SetTextBackground(selected ? high_back : back);
    dc.DrawText(wxString::FromAscii(cell.c_str()), column * char_width_, row * line_height_);
  };
  for (int row = 0; row < model_.VisibleRows(); ++row) {
    const int first = model_.RowFirstOffset(row);
    if (model_.ShowOffset()) draw(model_.OffsetText(first), 0, row, false);
    for (int i = 0; i < model_.RowByteCount(row); ++i) {
      const int offset = first + i;
      const uint8_t byte = model_.Bytes()[static_cast<size_t>(offset)];
      const bool selected = model_.IsSelected(offset);
      if (model_.ShowHex()) {
        // A byte takes three columns, two digits and a space, so byte 5 of a row starts 15 columns
        // after the first. The space is drawn with the byte's own colours, which joins
        // neighbouring selected bytes into one bar.
        draw(CHexViewModel::HexText(byte) + " ", model_.HexColumnStart() + i * 3, row, selected);
      }
      if (model_.ShowCharacters()) {
        draw(std::string(1, CHexViewModel::CharacterOf(byte)), model_.CharacterColumnStart() + i,
             row, selected);
      }
    }
  }
}

// A new height changes how many rows fit, so everything is laid out again; Skip leaves the event
// to the toolkit as well.
void CHexView::OnSize(wxSizeEvent& event) {
  Changed();
  event.Skip();
}

void CHexView::OnScroll(wxScrollWinEvent& event) {
  if (event.GetOrientation() != wxVERTICAL) return;  // nothing scrolls sideways
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_SCROLLWIN_LINEUP) {
    model_.ScrollLines(-1);
  } else if (type == wxEVT_SCROLLWIN_LINEDOWN) {
    model_.ScrollLines(1);
  } else if (type == wxEVT_SCROLLWIN_PAGEUP) {
    model_.ScrollPages(-1);
  } else if (type == wxEVT_SCROLLWIN_PAGEDOWN) {
    model_.ScrollPages(1);
  } else if (type == wxEVT_SCROLLWIN_TOP) {
    model_.ScrollThumb(0);
  } else if (type == wxEVT_SCROLLWIN_BOTTOM) {
    model_.ScrollThumb(model_.ScrollRangeMax());
  } else {
    // What remains is dragging and releasing the thumb, both of which carry an absolute position.
    model_.ScrollThumb(event.GetPosition());
  }
  Changed();
}

// The focus is taken first, so that Changed can show the caret. Pixels become cells by division:
// (85, 35) with 8 by 16 cells is column 10, row 2. Capturing the mouse keeps the drag alive
// outside the window, and OnMouseUp gives it back.
void CHexView::OnMouseDown(wxMouseEvent& event) {
  SetFocus();
  model_.OnMouseDown(event.GetX() / char_width_, event.GetY() / line_height_);
  CaptureMouse();
  Changed();
}

void CHexView::OnMouseMove(wxMouseEvent& event) {
  // Only a drag that began with a press in this view counts. With the mouse captured, the cell
  // passed on may lie outside the page, and its row or column may be negative.
  if (!event.LeftIsDown() || !HasCapture()) return;
  model_.OnMouseDrag(event.GetX() / char_width_, event.GetY() / line_height_);
  Changed();
}

void CHexView::OnMouseUp(wxMouseEvent& /*event*/) {
  model_.OnMouseUp();
  // The capture may already be gone, or the press may have happened elsewhere; releasing a mouse
  // that is not held is an error in wx.
  if (HasCapture()) ReleaseMouse();
}

// Keys listed here are consumed, so they produce no wxEVT_CHAR and are not handled a second time
// in OnChar. Shift and Ctrl go to the model along with the key.
void CHexView::OnKeyDown(wxKeyEvent& event) {
  const bool shift = event.ShiftDown();
  const bool ctrl = event.ControlDown();
  HexKey key;
  switch (event.GetKeyCode()) {
    case WXK_TAB:
      key = HexKey::kTab;
      break;
    case WXK_PAGEUP:
      key = HexKey::kPageUp;
      break;
    case WXK_PAGEDOWN:
      key = HexKey::kPageDown;
      break;
    case WXK_HOME:
      key = HexKey::kHome;
      break;
    case WXK_END:
      key = HexKey::kEnd;
      break;
    case WXK_LEFT:
      key = HexKey::kLeft;
      break;
    case WXK_RIGHT:
      key = HexKey::kRight;
      break;
    case WXK_UP:
      key = HexKey::kUp;
      break;
    case WXK_DOWN:
      key = HexKey::kDown;
      break;
    case WXK_INSERT:
      key = HexKey::kInsert;
      break;
    case WXK_DELETE:
      key = HexKey::kDelete;
      break;
    default:
      event.Skip();  // characters arrive as wxEVT_CHAR
      return;
  }
  model_.OnKey(key, shift, ctrl);
  Changed();
}

void CHexView::OnChar(wxKeyEvent& event) {
  if (!model_.HasData()) return;
  const int code = event.GetKeyCode();
  if (event.ControlDown()) {
    // Ctrl with a letter can arrive as a control code or as the letter itself. Code 3 gives 3 + 65
    // - 1 = 67, which is 'C'; a plain 'c' is only raised to upper case.
    const int letter = code >= 1 && code <= 26 ? code + 'A' - 1 : std::toupper(code);
    if (letter == 'C') CopySelection();
    if (letter == 'X') CutSelection();
    if (letter == 'V') PasteClipboard();
    return;  // Ctrl+Z: there is no undo
  }
  if (code == WXK_BACK) {
    // Backspace has its own branch because its code, 8, lies below the printable range accepted
    // next. That range ends at 0xFF, one byte, and leaves out 0x7F, the code of Delete.
    model_.OnChar('\b');
  } else if (code >= 0x20 && code < 0x100 && code != WXK_DELETE) {
    model_.OnChar(static_cast<char>(code));
  } else {
    event.Skip();
    return;
  }
  Changed();
}

// PlaceCaret checks the focus itself, so calling it again is enough to bring the caret back.
void CHexView::OnFocus(wxFocusEvent& event) {
  PlaceCaret();
  event.Skip();
}

void CHexView::OnKillFocus(wxFocusEvent& event) {
  if (GetCaret() != nullptr) GetCaret()->Hide();
  event.Skip();
}

// The ids are those OnMenu handles. PopupMenu returns only after the menu has closed, so a menu on
// the stack lives long enough. Paste depends only on the view having data; the clipboard's content
// is examined when the command runs.
void CHexView::OnContextMenu(wxContextMenuEvent& /*event*/) {
  wxMenu menu;
  menu.Append(wxID_UNDO, "Undo")->Enable(false);
  menu.AppendSeparator();
  menu.Append(wxID_CUT, "Cut")->Enable(model_.HasSelection());
  menu.Append(wxID_COPY, "Copy")->Enable(model_.HasSelection());
  menu.Append(wxID_PASTE, "Paste")->Enable(model_.HasData());
  menu.Append(wxID_CLEAR, "Delete")->Enable(model_.HasSelection());
  menu.AppendSeparator();
  menu.Append(wxID_SELECTALL, "Select All")->Enable(model_.HasData());
  wxWindow::PopupMenu(&menu);
}

void CHexView::OnMenu(wxCommandEvent& event) {
  switch (event.GetId()) {
    case wxID_COPY:
      CopySelection();
      break;
    case wxID_CUT:
      CutSelection();
      break;
    case wxID_PASTE:
      PasteClipboard();
      break;
    case wxID_CLEAR:
      ClearSelection();
      break;
    case wxID_SELECTALL:
      SelectAllBytes();
      break;
    default:
      event.Skip();
  }
}

namespace {

// Offers the same copy in two formats and returns false, with the clipboard untouched, when there
// are no bytes or it cannot be opened. Ownership moves along: the composite takes both data
// objects, and the clipboard takes the composite. Once opened, it has to be closed again, or other
// programs could be kept out.
bool PutOnClipboard(const HexClipboard& clip) {
  if (clip.bytes.empty() || !wxTheClipboard->Open()) return false;
  auto composite = std::make_unique<wxDataObjectComposite>();
  auto binary = std::make_unique<wxCustomDataObject>(BinaryDataFormat());
  binary->SetData(clip.bytes.size(), clip.bytes.data());
  // The flag marks the raw bytes as the preferred format.
  composite->Add(binary.release(), true);
  // Each byte becomes the character of the same number, 0xE9 becoming U+00E9, and To8BitData in
  // PasteClipboard reverses this.
  composite->Add(new wxTextDataObject(wxString::From8BitData(clip.text.c_str())));
  wxTheClipboard->Clear();
  const bool done = wxTheClipboard->SetData(composite.release());
  wxTheClipboard->Close();
  return done;
}

}  // namespace

void CHexView::CopySelection() {
  PutOnClipboard(model_.Copy());
}

void CHexView::CutSelection() {
  if (!model_.HasSelection()) return;
  // Copying has to come first, while the selected bytes are still in the model.
  PutOnClipboard(model_.Copy());
  model_.Cut();
  Changed();
}

void CHexView::PasteClipboard() {
  if (!model_.HasData() || !wxTheClipboard->Open()) return;
  std::vector<uint8_t> bytes;
  // The view's own copies offer both formats, so the raw one is tested first to bring back the
  // exact bytes; text is the fallback for content from elsewhere.
  if (wxTheClipboard->IsSupported(BinaryDataFormat())) {
    wxCustomDataObject binary(BinaryDataFormat());
    if (wxTheClipboard->GetData(binary)) {
      const auto* data = static_cast<const uint8_t*>(binary.GetData());
      bytes.assign(data, data + binary.GetSize());
    }
  } else if (wxTheClipboard->IsSupported(wxDF_TEXT)) {
    wxTextDataObject text;
    if (wxTheClipboard->GetData(text)) {
      const wxCharBuffer raw = text.GetText().To8BitData();
      bytes.assign(raw.data(), raw.data() + raw.length());
    }
  }
  // The bytes are in a vector of their own by now, so the clipboard is released before the model
  // edits. If nothing could be read, the model receives an empty vector.
  wxTheClipboard->Close();
  model_.Paste(bytes);
  Changed();
}

// Unlike CutSelection, this leaves the clipboard as it is.
void CHexView::ClearSelection() {
  model_.Clear();
  Changed();
}

void CHexView::SelectAllBytes() {
  model_.SelectAll();
  Changed();
}

}  // namespace station::ui::window
