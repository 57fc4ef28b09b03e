/*
 * Keeps a byte buffer together with the scroll, cursor and selection state of a hex editor, and
 * answers layout questions in character cells without drawing anything. Keys, typed characters and
 * mouse positions move the cursor or edit bytes; insertions and deletions both end in AfterResize,
 * which pulls the positions back inside the data. A selection is half-open, from its start up to
 * but not including its end, and -1 stands for none. Changes to data or options set layout_dirty_,
 * and Layout clears it after fitting the page to the rows.
 */
#include "station/ui/dialogs/hex_view_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace station::ui {
namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case letters are not taken, as on the original control
}

}  // namespace

// Copies the bytes and resets cursor, mode and selection. A negative length counts as empty, and a
// null source with a positive length gives zeros, or 0xFF bytes when inverted. The start is
// clamped to the data only, not to MaxTop or to a row boundary, so rows are counted from whatever
// offset the top has.
void CHexViewModel::SetData(const uint8_t* bytes, int length, int start, bool invert) {
  length = std::max(length, 0);
  data_.assign(static_cast<size_t>(length), 0);
  if (bytes != nullptr && length > 0) std::memcpy(data_.data(), bytes, data_.size());
  if (invert) {
    for (uint8_t& byte : data_) byte = static_cast<uint8_t>(~byte);
  }
  has_data_ = true;
  length_ = length;
  top_ = std::clamp(start, 0, length_);
  cursor_ = top_;
  mode_ = HexEditMode::kHexHigh;
  selection_start_ = selection_end_ = anchor_ = -1;
  layout_dirty_ = true;
}

int CHexViewModel::GetData(uint8_t* out, int n) const {
  return GetDataAt(out, n, 0);
}

// Returns the whole length, not the number of bytes copied, so a caller can pass null to ask for
// the size. With 4 bytes held, n = 4 and offset 2 copy two bytes and return 4.
int CHexViewModel::GetDataAt(uint8_t* out, int n, int offset) const {
  if (!has_data_) return 0;
  if (out != nullptr && n > 0 && offset >= 0 && offset < length_) {
    const int count = std::min(n, length_ - offset);
    std::memcpy(out, data_.data() + offset, static_cast<size_t>(count));
  }
  return length_;
}

void CHexViewModel::SetOptions(bool show_offset, bool show_hex, bool show_characters,
                               bool wide_offsets) {
  show_offset_ = show_offset;
  show_hex_ = show_hex;
  show_characters_ = show_characters;
  wide_offsets_ = wide_offsets;
  layout_dirty_ = true;
}

bool CHexViewModel::SetBytesPerRow(int bytes_per_row) {
  // Every row, scroll and caret computation divides by it.
  if (bytes_per_row < 1) return false;
  bytes_per_row_ = bytes_per_row;
  layout_dirty_ = true;
  return true;
}

void CHexViewModel::Layout(int client_lines) {
  // At least one row, so that page steps are never zero even for a window with no room.
  rows_per_page_ = std::max(client_lines, 1);
  // A page never holds more rows than the data: the last row may be partial, nothing past it.
  if (has_data_ && static_cast<int64_t>(rows_per_page_) * bytes_per_row_ > length_) {
    // Ten bytes at 16 per row make a one-row page in a 40-line window; empty data still counts as
    // one row here.
    rows_per_page_ = std::max(TotalRows(), 1);
  }
  layout_dirty_ = false;
}

// Rounds up so a partial last row counts: 20 bytes at 16 per row are 2 rows.
int CHexViewModel::TotalRows() const {
  return (length_ + bytes_per_row_ - 1) / bytes_per_row_;
}

int CHexViewModel::OffsetColumnWidth() const {
  if (!show_offset_) return 0;
  return wide_offsets_ ? 8 : 4;
}

int CHexViewModel::HexColumnStart() const {
  if (!show_offset_) return 0;
  return wide_offsets_ ? 9 : 5;
}

// Each byte takes three cells in the hex column, two digits and a blank. With that column hidden
// the characters start in its place.
int CHexViewModel::CharacterColumnStart() const {
  return HexColumnStart() + (show_hex_ ? bytes_per_row_ * 3 : 0);
}

// Counts the rows from the top to the end of the data, which can be fewer than a page.
int CHexViewModel::VisibleRows() const {
  if (!has_data_ || top_ >= length_) return 0;
  const int left = (length_ - top_ + bytes_per_row_ - 1) / bytes_per_row_;
  return std::min(rows_per_page_, left);
}

// The clamp gives a full row, the remainder for a partial last row, or 0 for a row past the data.
int CHexViewModel::RowByteCount(int row) const {
  return std::clamp(length_ - RowFirstOffset(row), 0, bytes_per_row_);
}

std::string CHexViewModel::OffsetText(int offset) const {
  // Rows of 32 bytes count words.
  const unsigned long shown =
      static_cast<unsigned long>(bytes_per_row_ == 32 ? offset / 2 : offset);
  char text[24];
  std::snprintf(text, sizeof text, wide_offsets_ ? "%08lX" : "%04lX", shown);
  return text;
}

std::string CHexViewModel::HexText(uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

char CHexViewModel::CharacterOf(uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
}

int CHexViewModel::CaretColumn() const {
  // The cursor can lie above the top, and % then gives a negative remainder; adding a row and
  // reducing again corrects it. Cursor 5 with top 32 and 16 per row: -27 % 16 is -11, plus 16 is
  // 5.
  const int in_row = ((cursor_ - top_) % bytes_per_row_ + bytes_per_row_) % bytes_per_row_;
  switch (mode_) {
    case HexEditMode::kCharacter:
      return CharacterColumnStart() + in_row;
    case HexEditMode::kHexHigh:
      return HexColumnStart() + in_row * 3;
    case HexEditMode::kHexLow:
      return HexColumnStart() + in_row * 3 + 1;
    case HexEditMode::kNone:
      break;
  }
  return 0;
}

// Column 0 belongs to the offsets when they are shown, and the hex and character columns start
// further right. The caret lands there only in mode kNone, and then spans the whole offset.
int CHexViewModel::CaretWidth() const {
  return CaretColumn() == 0 && show_offset_ ? OffsetColumnWidth() : 1;
}

// The top that puts the last row at the bottom of the page: 100 bytes at 16 per row with 4 rows a
// page give (7 - 4) * 16 = 48.
int CHexViewModel::MaxTop() const {
  return std::max(0, TotalRows() - rows_per_page_) * bytes_per_row_;
}

int CHexViewModel::ScrollRangeMax() const {
  return std::max(0, TotalRows() - 1);
}

// Carries the cursor along by the distance the top really moved after clamping, so it keeps its
// place on the page, unless keep_caret_ is set.
void CHexViewModel::SetTop(int top) {
  top = std::clamp(top, 0, std::max(MaxTop(), 0));
  const int change = top - top_;
  top_ = top;
  if (!keep_caret_) cursor_ = std::clamp(cursor_ + change, 0, has_data_ ? length_ : 0);
}

void CHexViewModel::ScrollLines(int rows) {
  // A top beyond the limit (set with the data) may still scroll back towards 0.
  const int target = top_ + rows * bytes_per_row_;
  // Scrolling down stops at the limit, and a top already beyond it stays put instead of jumping
  // back.
  if (rows > 0 && target > MaxTop()) {
    if (top_ < MaxTop()) SetTop(MaxTop());
    return;
  }
  SetTop(target);
}

void CHexViewModel::ScrollThumb(int position) {
  SetTop(position * bytes_per_row_);
}

// Scrolls just far enough to show the cursor: a cursor above the page makes its row the first, one
// below makes its row the last. With 16 per row, 4 rows, top 0 and cursor 70, the row starts at 64
// and the top becomes 64 - 48 = 16, if MaxTop allows it.
void CHexViewModel::EnsureCursorVisible() {
  const int row_start =
      cursor_ - ((cursor_ - top_) % bytes_per_row_ + bytes_per_row_) % bytes_per_row_;
  if (cursor_ < top_) {
    top_ = std::max(row_start, 0);
  } else if (cursor_ >= top_ + rows_per_page_ * bytes_per_row_) {
    top_ = std::clamp(row_start - (rows_per_page_ - 1) * bytes_per_row_, 0, MaxTop());
  }
}

// With shift the selection runs between the anchor and the new cursor. The end is exclusive, so
// moving from 0 to 2 selects bytes 0 and 1 and not the byte under the cursor. Without shift the
// selection is dropped.
void CHexViewModel::MoveCursor(int cursor, bool shift) {
  const int last = std::max(length_ - 1, 0);
  cursor = std::clamp(cursor, 0, last);
  if (shift) {
    // The anchor is fixed at the old cursor when a selection begins, and later shifted moves reuse
    // it.
    if (!HasSelection() || anchor_ < 0) anchor_ = cursor_;
    cursor_ = cursor;
    selection_start_ = std::min(anchor_, cursor_);
    selection_end_ = std::max(anchor_, cursor_);
    if (selection_end_ == selection_start_) selection_start_ = selection_end_ = -1;
  } else {
    selection_start_ = selection_end_ = anchor_ = -1;
    cursor_ = cursor;
  }
  EnsureCursorVisible();
}

void CHexViewModel::OnKey(HexKey key, bool shift, bool ctrl) {
  if (!has_data_) return;
  const int last = std::max(length_ - 1, 0);
  const int row_start =
      cursor_ - ((cursor_ - top_) % bytes_per_row_ + bytes_per_row_) % bytes_per_row_;
  const int page = rows_per_page_ * bytes_per_row_;
  switch (key) {
    case HexKey::kTab:
      mode_ = (mode_ == HexEditMode::kHexHigh || mode_ == HexEditMode::kHexLow)
                  ? HexEditMode::kCharacter
                  : HexEditMode::kHexHigh;
      return;
    case HexKey::kPageUp:
    case HexKey::kPageDown: {
      const int step = key == HexKey::kPageUp ? -page : page;
      // The cursor is held during the scroll because MoveCursor then moves it by the same page;
      // otherwise it would move twice. The caller's setting is restored before that.
      const bool keep = keep_caret_;
      keep_caret_ = true;
      SetTop(top_ + step);
      keep_caret_ = keep;
      MoveCursor(cursor_ + step, shift);
      return;
    }
    case HexKey::kHome:
      MoveCursor(ctrl ? 0 : row_start, shift);
      return;
    case HexKey::kEnd:
      MoveCursor(ctrl ? last : std::min(row_start + bytes_per_row_ - 1, last), shift);
      return;
    case HexKey::kLeft:
      // In the hex column left and right go nibble by nibble: from a low nibble to the high one of
      // the same byte, then to the low one of the byte before. In the character column they go by
      // whole bytes.
      if (mode_ == HexEditMode::kHexLow) {
        mode_ = HexEditMode::kHexHigh;
        MoveCursor(cursor_, shift);
      } else if (cursor_ > 0) {
        if (mode_ == HexEditMode::kHexHigh) mode_ = HexEditMode::kHexLow;
        MoveCursor(cursor_ - 1, shift);
      }
      return;
    case HexKey::kRight:
      if (mode_ == HexEditMode::kHexHigh) {
        mode_ = HexEditMode::kHexLow;
        MoveCursor(cursor_, shift);
      } else if (cursor_ < last) {
        if (mode_ == HexEditMode::kHexLow) mode_ = HexEditMode::kHexHigh;
        MoveCursor(cursor_ + 1, shift);
      }
      return;
    case HexKey::kUp:
      // Up and down are ignored when the target is outside the data, rather than clamped, so the
      // caret keeps its column.
      if (cursor_ - bytes_per_row_ >= 0) MoveCursor(cursor_ - bytes_per_row_, shift);
      return;
    case HexKey::kDown:
      if (cursor_ + bytes_per_row_ <= last) MoveCursor(cursor_ + bytes_per_row_, shift);
      return;
    case HexKey::kInsert:
      InsertZeros();
      return;
    case HexKey::kDelete:
      DeleteAtCursor();
      return;
  }
}

void CHexViewModel::OnChar(char c) {
  if (!has_data_) return;
  if (c == '\b') {
    if (cursor_ > 0) {
      // Stepping back first makes the removed byte the one before the old cursor, and leaves the
      // cursor at the gap.
      --cursor_;
      DeleteRange(cursor_, cursor_ + 1);
    }
    return;
  }
  selection_start_ = selection_end_ = anchor_ = -1;
  // A cursor at the length stands after the last byte: there is nothing to overwrite.
  if (cursor_ >= length_) return;
  uint8_t& byte = data_[static_cast<size_t>(cursor_)];
  if (mode_ == HexEditMode::kCharacter) {
    byte = static_cast<uint8_t>(c);
    ++cursor_;
  } else if (mode_ == HexEditMode::kHexHigh || mode_ == HexEditMode::kHexLow) {
    const int value = HexDigitValue(c);
    if (value < 0) return;
    // The two nibbles of a byte are typed in turn: on 0x12, 'b' gives 0xB2 and stays on the byte,
    // then 'c' gives 0xBC and moves to the next one.
    if (mode_ == HexEditMode::kHexHigh) {
      byte = static_cast<uint8_t>((value << 4) | (byte & 0x0F));
      mode_ = HexEditMode::kHexLow;
    } else {
      byte = static_cast<uint8_t>((byte & 0xF0) | value);
      mode_ = HexEditMode::kHexHigh;
      ++cursor_;
    }
  }
  EnsureCursorVisible();
}

// Maps a cell to a byte offset and sets the mode to the column that was hit. A position outside
// both columns gives the first byte of the row and leaves the mode alone unless it is kNone. Rows
// below the data clamp to the last byte.
int CHexViewModel::OffsetAt(int column, int row, HexEditMode* mode) const {
  int in_row = 0;
  const int hex_start = HexColumnStart();
  if (show_hex_ && column >= hex_start && column < hex_start + bytes_per_row_ * 3) {
    // The blank after the two digits counts as the low nibble of its byte.
    in_row = (column - hex_start) / 3;
    *mode = (column - hex_start) % 3 == 0 ? HexEditMode::kHexHigh : HexEditMode::kHexLow;
  } else if (show_characters_ && column >= CharacterColumnStart()) {
    in_row = std::min(column - CharacterColumnStart(), bytes_per_row_ - 1);
    *mode = HexEditMode::kCharacter;
  } else if (*mode == HexEditMode::kNone) {
    *mode = HexEditMode::kHexHigh;
  }
  return std::clamp(top_ + std::max(row, 0) * bytes_per_row_ + in_row, 0, std::max(length_ - 1, 0));
}

void CHexViewModel::OnMouseDown(int column, int row) {
  if (!has_data_) return;
  cursor_ = OffsetAt(column, row, &mode_);
  selection_start_ = selection_end_ = anchor_ = -1;
  drag_anchor_ = cursor_;
  dragging_ = true;
}

void CHexViewModel::OnMouseDrag(int column, int row) {
  if (!has_data_ || !dragging_) return;
  HexEditMode mode = mode_;
  const int offset = OffsetAt(column, row, &mode);
  // A drag still on the pressed byte selects nothing; once another byte has been reached, coming
  // back selects that single byte.
  if (offset == drag_anchor_ && !HasSelection()) return;
  cursor_ = offset;
  selection_start_ = std::min(drag_anchor_, offset);
  // One past the further byte, so both the pressed byte and the one under the pointer are
  // selected.
  selection_end_ = std::max(drag_anchor_, offset) + 1;
  anchor_ = drag_anchor_;
}

// The bytes are copied raw in either mode. The text follows the edited column: bytes 01 AB 41 give
// "..A" in the character column and "01 AB 41 " with a trailing blank otherwise.
HexClipboard CHexViewModel::Copy() const {
  HexClipboard clip;
  if (!has_data_ || !HasSelection()) return clip;
  clip.bytes.assign(data_.begin() + selection_start_, data_.begin() + selection_end_);
  for (uint8_t byte : clip.bytes) {
    if (mode_ == HexEditMode::kCharacter) {
      clip.text += CharacterOf(byte);
    } else {
      clip.text += HexText(byte) + " ";
    }
  }
  return clip;
}

HexClipboard CHexViewModel::Cut() {
  // Copied first, because the deletion clears the selection.
  HexClipboard clip = Copy();
  if (!clip.bytes.empty()) DeleteRange(selection_start_, selection_end_);
  return clip;
}

void CHexViewModel::Paste(const std::vector<uint8_t>& bytes) {
  if (!has_data_ || bytes.empty()) return;
  // Refused whole before the selection goes: a paste never only deletes.
  if (!Fits(HasSelection() ? static_cast<size_t>(selection_end_ - selection_start_) : 0,
            bytes.size())) {
    return;
  }
  int at = 0;
  if (HasSelection()) {
    at = selection_start_;
    DeleteRange(selection_start_, selection_end_);
  } else {
    // On a low nibble the cursor is already inside the byte, so the new bytes go after it.
    at = cursor_ + (mode_ == HexEditMode::kHexLow ? 1 : 0);
  }
  // Read after the deletion, which may have pulled the cursor in. It is not advanced past the
  // pasted bytes.
  const int cursor = cursor_;
  InsertBytes(std::min(at, length_), bytes);
  cursor_ = std::min(cursor, length_);
}

void CHexViewModel::Clear() {
  if (!has_data_ || !HasSelection()) return;
  // Saved because DeleteRange resets the selection to -1.
  const int start = selection_start_;
  DeleteRange(selection_start_, selection_end_);
  cursor_ = std::min(start, length_);
}

void CHexViewModel::SelectAll() {
  if (!has_data_ || length_ == 0) return;
  selection_start_ = 0;
  selection_end_ = length_;
  anchor_ = 0;
}

// Adds as many zeros as bytes are selected, or one, at the cursor. The selected bytes stay in the
// data, but the selection itself is cleared.
void CHexViewModel::InsertZeros() {
  if (!has_data_) return;
  const int count = HasSelection() ? selection_end_ - selection_start_ : 1;
  InsertBytes(std::min(cursor_, length_), std::vector<uint8_t>(static_cast<size_t>(count), 0));
}

void CHexViewModel::DeleteAtCursor() {
  if (!has_data_) return;
  if (HasSelection()) {
    DeleteRange(selection_start_, selection_end_);
  } else if (cursor_ < length_) {
    DeleteRange(cursor_, cursor_ + 1);
  }
}

// Both ends are clamped, so a reversed or outside range erases nothing.
void CHexViewModel::DeleteRange(int start, int end) {
  start = std::clamp(start, 0, length_);
  end = std::clamp(end, start, length_);
  data_.erase(data_.begin() + start, data_.begin() + end);
  AfterResize();
}

// Removes before adding, and never more than is held, so the unsigned difference cannot wrap.
bool CHexViewModel::Fits(size_t removed, size_t added) const {
  return data_.size() - std::min(removed, data_.size()) + added <= static_cast<size_t>(kMaxLength);
}

// Returns false and leaves data and selection untouched when the result would pass kMaxLength.
bool CHexViewModel::InsertBytes(int at, const std::vector<uint8_t>& bytes) {
  if (!Fits(0, bytes.size())) return false;
  at = std::clamp(at, 0, length_);
  data_.insert(data_.begin() + at, bytes.begin(), bytes.end());
  AfterResize();
  return true;
}

void CHexViewModel::AfterResize() {
  // Comes first: MaxTop and the cursor limit below are worked out from the new length.
  length_ = static_cast<int>(data_.size());
  selection_start_ = selection_end_ = anchor_ = -1;
  dragging_ = false;  // a drag's anchor may no longer be in the data
  cursor_ = std::min(cursor_, length_);
  top_ = std::min(top_, MaxTop());
  layout_dirty_ = true;
}

}  // namespace station::ui
