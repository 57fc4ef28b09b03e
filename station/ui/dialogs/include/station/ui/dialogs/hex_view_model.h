#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the hex view control shows and how it edits: a private copy of a byte buffer in rows of an
// offset column, a hexadecimal column and a character column. Positions are in characters and
// rows; the control turns them into pixels with its font.
namespace station::ui {

enum class HexEditMode : int32_t {
  kNone = 0,
  kCharacter = 1,
  kHexHigh = 2,  // hexadecimal column, high nibble
  kHexLow = 3,   // hexadecimal column, low nibble
};

enum class HexKey {
  kTab,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kLeft,
  kRight,
  kUp,
  kDown,
  kInsert,
  kDelete,
};

// What Copy puts on the clipboard: the raw bytes ("BinaryData") and their text.
struct HexClipboard {
  std::vector<uint8_t> bytes;
  std::string text;
};

class CHexViewModel {
 public:
  // The length the view assumes before any data is set.
  static constexpr int kLengthWithoutData = 320;
  // The most bytes an insert or a paste may make: far above any device block the view edits,
  // and far below where repeated "select all, insert" would run the length's int over.
  static constexpr int kMaxLength = 1 << 20;

  // Replaces the buffer with a copy of the bytes (each complemented when invert is set); top and
  // cursor go to start, editing to the high nibble.
  void SetData(const uint8_t* bytes, int length, int start, bool invert);
  // Copies min(n, length) bytes from the start; the length, 0 without data.
  int GetData(uint8_t* out, int n) const;
  // Copies min(n, length - offset) bytes from offset (nothing past the length); the length.
  int GetDataAt(uint8_t* out, int n, int offset) const;
  void SetOptions(bool show_offset, bool show_hex, bool show_characters, bool wide_offsets);
  // False, nothing changed, for a count below 1.
  bool SetBytesPerRow(int bytes_per_row);
  void SetKeepCaret(bool keep) { keep_caret_ = keep; }

  bool HasData() const { return has_data_; }
  int Length() const { return length_; }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  int Top() const { return top_; }
  int Cursor() const { return cursor_; }
  HexEditMode EditMode() const { return mode_; }
  int BytesPerRow() const { return bytes_per_row_; }
  bool LayoutDirty() const { return layout_dirty_; }
  // Selection as a half-open range [start, end); none when start is -1.
  bool HasSelection() const { return selection_start_ >= 0 && selection_end_ > selection_start_; }
  int SelectionStart() const { return HasSelection() ? selection_start_ : -1; }
  int SelectionEnd() const { return HasSelection() ? selection_end_ : -1; }
  bool IsSelected(int offset) const {
    return HasSelection() && offset >= selection_start_ && offset < selection_end_;
  }

  // Layout, in characters: computed from the client height in lines.
  void Layout(int client_lines);
  int RowsPerPage() const { return rows_per_page_; }
  int TotalRows() const;
  int HexColumnStart() const;
  int CharacterColumnStart() const;
  int OffsetColumnWidth() const;  // 8 or 4 characters, 0 when hidden
  bool ShowOffset() const { return show_offset_; }
  bool ShowHex() const { return show_hex_; }
  bool ShowCharacters() const { return show_characters_; }
  // Rows to paint from the top and the bytes of each (a last row holds only what is left).
  int VisibleRows() const;
  int RowFirstOffset(int row) const { return top_ + row * bytes_per_row_; }
  int RowByteCount(int row) const;
  std::string OffsetText(int offset) const;
  static std::string HexText(uint8_t byte);
  static char CharacterOf(uint8_t byte);
  // The caret cell (column in characters, row from the top) and width in characters.
  int CaretColumn() const;
  int CaretRow() const { return (cursor_ - top_) / bytes_per_row_; }
  int CaretWidth() const;

  // Vertical scrolling.
  int MaxTop() const;
  void ScrollLines(int rows);
  void ScrollPages(int pages) { ScrollLines(pages * rows_per_page_); }
  void ScrollThumb(int position);
  int ScrollPosition() const { return top_ / bytes_per_row_; }
  int ScrollRangeMax() const;

  // Input.
  void OnKey(HexKey key, bool shift, bool ctrl);
  // A typed character (not Tab, not with Ctrl); backspace is 8.
  void OnChar(char c);
  // A press at a cell (column in characters, row from the top); drag extends a selection.
  void OnMouseDown(int column, int row);
  void OnMouseDrag(int column, int row);
  void OnMouseUp() { dragging_ = false; }

  // Editing commands.
  HexClipboard Copy() const;
  HexClipboard Cut();
  void Paste(const std::vector<uint8_t>& bytes);
  void Clear();
  void SelectAll();
  void InsertZeros();
  void DeleteAtCursor();

 private:
  void SetTop(int top);
  void MoveCursor(int cursor, bool shift);
  void EnsureCursorVisible();
  void DeleteRange(int start, int end);
  // False, with nothing changed, when the bytes would take the data past kMaxLength.
  bool InsertBytes(int at, const std::vector<uint8_t>& bytes);
  bool Fits(size_t removed, size_t added) const;
  void AfterResize();
  int OffsetAt(int column, int row, HexEditMode* mode) const;

  bool has_data_ = false;
  std::vector<uint8_t> data_;
  int length_ = kLengthWithoutData;
  int top_ = 0;
  int cursor_ = 0;
  HexEditMode mode_ = HexEditMode::kNone;
  int selection_start_ = -1;
  int selection_end_ = -1;
  int anchor_ = -1;
  int bytes_per_row_ = 16;
  int rows_per_page_ = 1;
  bool show_offset_ = true;
  bool show_characters_ = true;
  bool show_hex_ = true;
  bool wide_offsets_ = true;
  bool keep_caret_ = false;
  bool layout_dirty_ = true;
  bool dragging_ = false;
  int drag_anchor_ = -1;
};

}  // namespace station::ui
