/*
 * Drives the hex view model as a window would, with keys, typed characters and mouse positions in
 * character cells, then compares bytes, cursor, selection and scroll position. Most tests start
 * from a view that is already loaded and laid out, because the page size that scrolling depends on
 * comes from Layout. Several tables fill buffers with a marker value, so that a byte written or
 * kept by mistake shows up.
 */
#include "station/ui/dialogs/hex_view_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace station::ui {
namespace {

// Each byte equals its index, wrapping after 255, so a moved byte can be recognised by its value.
std::vector<uint8_t> Counting(int length) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// The data is set before Layout, which limits the page to the rows there are. Forty lines are more
// than the small arrays need.
CHexViewModel ViewOf(const std::vector<uint8_t>& bytes, int lines = 40) {
  CHexViewModel view;
  view.SetData(bytes.data(), static_cast<int>(bytes.size()), 0, false);
  view.Layout(lines);
  return view;
}

// Inversion happens on loading, so reading back gives the complement: 0x5A becomes 0xA5.
TEST(HexViewModel, InvertedDataShowsAndReadsComplemented) {
  const std::vector<uint8_t> bytes = {0x5A, 0x00, 0xFF};
  CHexViewModel view;
  view.SetData(bytes.data(), 3, 0, true);
  uint8_t out[3] = {};
  EXPECT_EQ(view.GetData(out, 3), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0xA5, 0xFF, 0x00}));
  EXPECT_EQ(CHexViewModel::HexText(view.Bytes()[0]), "A5");
}

TEST(HexViewModel, HexTypingTakesOnlyLowerCaseDigits) {
  const struct {
    std::vector<char> keys;
    uint8_t first;
    int cursor;
  } cases[] = {
      {{'B'}, 0x12, 0},       // upper case only redraws
      {{'b'}, 0xB2, 0},       // high nibble
      {{'b', 'c'}, 0xBC, 1},  // both nibbles, then the next byte
      {{'g', 'Z'}, 0x12, 0}, {{'0', '9'}, 0x09, 1},
  };
  // Byte 0 starts as 0x12 so that each nibble can be told apart: 'b' alone gives 0xB2 with the
  // cursor still on it, and refused letters leave 0x12.
  for (const auto& c : cases) {
    CHexViewModel view = ViewOf({0x12, 0x34});
    for (char key : c.keys) view.OnChar(key);
    EXPECT_EQ(view.Bytes()[0], c.first) << std::string(c.keys.begin(), c.keys.end());
    EXPECT_EQ(view.Cursor(), c.cursor) << std::string(c.keys.begin(), c.keys.end());
  }
}

TEST(HexViewModel, CopyGivesTextOfTheColumnAndRawBytes) {
  CHexViewModel view = ViewOf({0x01, 0xAB, 0x41});
  view.OnKey(HexKey::kRight, false, false);  // low nibble of byte 0
  // Home moves the cursor but keeps the low nibble. The three shifted presses then go to the high
  // nibble of byte 1, its low nibble, and the high nibble of byte 2, which selects bytes 0 and 1.
  view.OnKey(HexKey::kHome, false, false);
  view.OnKey(HexKey::kRight, true, false);
  view.OnKey(HexKey::kRight, true, false);
  view.OnKey(HexKey::kRight, true, false);
  ASSERT_EQ(view.SelectionStart(), 0);
  ASSERT_EQ(view.SelectionEnd(), 2);
  const HexClipboard hex = view.Copy();
  EXPECT_EQ(hex.text, "01 AB ");
  EXPECT_EQ(hex.bytes, (std::vector<uint8_t>{0x01, 0xAB}));

  // Tab switches to the character column, and that alone changes the text Copy gives: 0x01 and
  // 0xAB become dots and 0x41 is 'A'.
  view.OnKey(HexKey::kTab, false, false);
  view.SelectAll();
  EXPECT_EQ(view.Copy().text, "..A");  // bytes that do not print show as '.'
}

TEST(HexViewModel, InsertAndDelete) {
  const struct {
    const char* name;
    int select_from;  // -1: nothing selected
    int select_to;
    HexKey key;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"insert one", -1, -1, HexKey::kInsert, {0x00, 0x01, 0x02, 0x03}},
      {"insert as many as selected", 0, 2, HexKey::kInsert, {0x01, 0x00, 0x00, 0x02, 0x03}},
      {"delete at cursor", -1, -1, HexKey::kDelete, {0x02, 0x03}},
      {"delete selection", 0, 2, HexKey::kDelete, {0x03}},
  };
  for (const auto& c : cases) {
    CHexViewModel view = ViewOf({0x01, 0x02, 0x03});
    if (c.select_from >= 0) {
      // A byte takes three cells, so 3 * n lands on the high digit of byte n. The drag includes
      // the byte under the pointer, hence select_to - 1 below.
      view.OnMouseDown(view.HexColumnStart() + 3 * c.select_from, 0);
      view.OnMouseDrag(view.HexColumnStart() + 3 * (c.select_to - 1), 0);
      view.OnMouseUp();
      ASSERT_EQ(view.SelectionEnd() - view.SelectionStart(), c.select_to - c.select_from) << c.name;
    }
    // After the drag over bytes 0 and 1 the cursor stands on byte 1, so Insert puts its two zeros
    // before 0x02 and keeps the selected bytes.
    view.OnKey(c.key, false, false);
    EXPECT_EQ(view.Bytes(), c.expected) << c.name;
    EXPECT_EQ(view.Length(), static_cast<int>(c.expected.size())) << c.name;
    EXPECT_FALSE(view.HasSelection()) << c.name;
  }
}

// Repeated "select all, insert" doubles the data: the length stops at its bound, and a paste
// that would pass it leaves the selection it would have replaced.
TEST(HexViewModel, InsertsAndPastesStopAtTheLengthBound) {
  constexpr int kMax = CHexViewModel::kMaxLength;
  const struct {
    const char* name;
    int length;
    bool select_all;
    int pasted;  // 0: the Insert key
    int expected_length;
  } cases[] = {
      {"insert up to the bound", kMax - 1, false, 0, kMax},
      {"insert past the bound", kMax, false, 0, kMax},
      {"insert doubling past the bound", kMax / 2 + 1, true, 0, kMax / 2 + 1},
      {"insert doubling to the bound", kMax / 2, true, 0, kMax},
      {"paste over a selection of its size", kMax, true, kMax, kMax},
      {"paste past the bound", kMax, false, 1, kMax},
      {"paste longer than the selection", kMax, true, kMax + 1, kMax},
  };
  // Insert with everything selected adds as many zeros as there are bytes: half the bound doubles
  // to exactly the bound, and one byte more is refused. A paste is measured after taking off the
  // selection it replaces, so a full buffer accepts one of its own size.
  for (const auto& c : cases) {
    CHexViewModel view = ViewOf(std::vector<uint8_t>(static_cast<size_t>(c.length), 0x5A));
    if (c.select_all) view.SelectAll();
    if (c.pasted == 0) {
      view.OnKey(HexKey::kInsert, false, false);
    } else {
      view.Paste(std::vector<uint8_t>(static_cast<size_t>(c.pasted), 0xA5));
    }
    EXPECT_EQ(view.Length(), c.expected_length) << c.name;
    EXPECT_EQ(view.Bytes().size(), static_cast<size_t>(c.expected_length)) << c.name;
    // Replacing everything with a paste of the same size leaves the length equal but changes the
    // bytes, so the length alone cannot tell a refused edit.
    const bool changed = c.expected_length != c.length || c.pasted == c.length;
    // A refused edit keeps the data and what was selected.
    if (!changed) {
      EXPECT_EQ(view.Bytes().back(), 0x5A) << c.name;
      EXPECT_EQ(view.HasSelection(), c.select_all) << c.name;
    } else if (c.pasted > 0) {
      EXPECT_EQ(view.Bytes().front(), 0xA5) << c.name;
    }
  }
}

// Covers a partial last row, a full one, a single byte, a narrower row and no data: 20 bytes at 16
// per row are 2 rows with 4 bytes in the last.
TEST(HexViewModel, RowsNeverReachPastTheData) {
  const struct {
    int length;
    int bytes_per_row;
    int rows;
    int last_row_bytes;
  } cases[] = {
      {20, 16, 2, 4}, {24, 16, 2, 8}, {32, 16, 2, 16}, {16, 16, 1, 16},
      {1, 16, 1, 1},  {24, 8, 3, 8},  {0, 16, 0, 0},
  };
  for (const auto& c : cases) {
    CHexViewModel view;
    // Set before Layout, which works out the rows per page from the row width.
    ASSERT_TRUE(view.SetBytesPerRow(c.bytes_per_row));
    const std::vector<uint8_t> bytes = Counting(c.length);
    view.SetData(bytes.data(), c.length, 0, false);
    view.Layout(40);
    EXPECT_EQ(view.VisibleRows(), c.rows) << c.length;
    if (c.rows > 0) {
      EXPECT_EQ(view.RowByteCount(c.rows - 1), c.last_row_bytes) << c.length;
    }
    EXPECT_GE(view.MaxTop(), 0) << c.length;
  }
}

TEST(HexViewModel, GetDataAtCopiesNothingPastTheLength) {
  CHexViewModel empty;
  uint8_t out[4] = {9, 9, 9, 9};
  // A view that was never given data returns length 0 and leaves the buffer alone.
  EXPECT_EQ(empty.GetDataAt(out, 4, 0), 0);

  CHexViewModel view = ViewOf({1, 2, 3, 4});
  const struct {
    int n;
    int offset;
    std::vector<uint8_t> expected;
  } cases[] = {
      {4, 2, {3, 4, 9, 9}},  {4, 4, {9, 9, 9, 9}}, {4, 100, {9, 9, 9, 9}},
      {4, -1, {9, 9, 9, 9}}, {1, 0, {1, 9, 9, 9}},
  };
  // The 9s mark what must stay untouched: reading 4 bytes from offset 2 gives 3, 4, 9, 9. The
  // return value is the full length, 4, even when the offset is negative or past the end.
  for (const auto& c : cases) {
    uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(view.GetDataAt(buffer, c.n, c.offset), 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), c.expected) << c.offset;
  }
}

TEST(HexViewModel, EditingAtTheEndNeverWritesPastIt) {
  CHexViewModel view = ViewOf({0xAA, 0xBB});
  // Ctrl+End goes to the last byte of the data, not just of the row, and leaves the high nibble
  // active.
  view.OnKey(HexKey::kEnd, false, true);
  view.OnChar('1');
  view.OnChar('2');  // byte 1 becomes 0x12, the cursor stands at the length
  ASSERT_EQ(view.Cursor(), 2);
  // Neither this character nor the Delete after it has a byte to act on with the cursor at the
  // length.
  view.OnChar('3');
  view.OnKey(HexKey::kDelete, false, false);
  EXPECT_EQ(view.Bytes(), (std::vector<uint8_t>{0xAA, 0x12}));
  view.Paste({0x01, 0x02});  // inserted at the end
  EXPECT_EQ(view.Bytes(), (std::vector<uint8_t>{0xAA, 0x12, 0x01, 0x02}));
  // The cursor stays in front of the pasted bytes instead of moving past them.
  EXPECT_EQ(view.Cursor(), 2);
}

TEST(HexViewModel, PasteReplacesTheSelectionOrGoesAfterALowNibble) {
  CHexViewModel view = ViewOf({1, 2, 3, 4});
  view.OnKey(HexKey::kRight, false, false);  // low nibble of byte 0
  view.Paste({9});
  EXPECT_EQ(view.Bytes(), (std::vector<uint8_t>{1, 9, 2, 3, 4}));
  // Three cells in is byte 1 and six is byte 2, so the drag selects 9 and 2, and the three 7s
  // replace exactly those.
  view.OnMouseDown(view.HexColumnStart() + 3, 0);
  view.OnMouseDrag(view.HexColumnStart() + 6, 0);
  view.Paste({7, 7, 7});
  EXPECT_EQ(view.Bytes(), (std::vector<uint8_t>{1, 7, 7, 7, 3, 4}));
  // Cutting a full selection must hand over all six bytes and leave an empty view.
  const HexClipboard cut = [&] {
    view.SelectAll();
    return view.Cut();
  }();
  EXPECT_EQ(cut.bytes.size(), 6u);
  EXPECT_EQ(view.Length(), 0);
}

TEST(HexViewModel, ZeroBytesPerRowIsRefused) {
  CHexViewModel view = ViewOf(Counting(40));
  EXPECT_FALSE(view.SetBytesPerRow(0));
  EXPECT_FALSE(view.SetBytesPerRow(-3));
  // A refused width leaves the old one in force, so 40 bytes at 16 per row still give 3 rows
  // below.
  EXPECT_EQ(view.BytesPerRow(), 16);
  view.Layout(40);
  EXPECT_EQ(view.VisibleRows(), 3);
}

TEST(HexViewModel, ScrollingStaysWithinTheRows) {
  CHexViewModel view = ViewOf(Counting(100), 4);  // 7 rows, 4 on a page
  ASSERT_EQ(view.RowsPerPage(), 4);
  // Seven rows with four on a page leave three to scroll, 3 * 16 = 48, while the scroll range ends
  // at the last row index, 6.
  EXPECT_EQ(view.MaxTop(), 48);
  EXPECT_EQ(view.ScrollRangeMax(), 6);
  view.ScrollLines(-1);
  EXPECT_EQ(view.Top(), 0);
  view.ScrollLines(2);
  EXPECT_EQ(view.Top(), 32);
  EXPECT_EQ(view.Cursor(), 32);  // the cursor moves with the top
  // A page down from 32 stops at the limit of 48.
  view.ScrollPages(1);
  EXPECT_EQ(view.Top(), 48);  // the last row (96..99) is on the page
  EXPECT_EQ(view.RowByteCount(view.VisibleRows() - 1), 4);
  // A negative thumb position clamps to the first row and brings the cursor back to 0 with it.
  view.ScrollThumb(-5);
  EXPECT_EQ(view.Top(), 0);
  // With the caret kept, scrolling to row 2 leaves the cursor at 0, above the visible page.
  view.SetKeepCaret(true);
  view.ScrollThumb(2);
  EXPECT_EQ(view.Top(), 32);
  EXPECT_EQ(view.Cursor(), 0);

  CHexViewModel small = ViewOf(Counting(10), 4);  // fewer bytes than a page
  // Ten bytes are a single row, so the limit is 0 and there is nowhere to scroll.
  small.ScrollLines(3);
  EXPECT_EQ(small.Top(), 0);
}

TEST(HexViewModel, EmptyDataAndShrunkDataKeepEveryPositionInside) {
  // Zero lines and zero bytes together: the page still counts one row, and the keys must leave top
  // and cursor at 0.
  CHexViewModel empty = ViewOf({}, 0);
  empty.OnKey(HexKey::kEnd, false, false);
  empty.OnKey(HexKey::kDown, false, true);
  EXPECT_EQ(empty.Top(), 0);
  EXPECT_EQ(empty.Cursor(), 0);
  EXPECT_EQ(empty.VisibleRows(), 0);

  // A drag that began before the data shrank selects only what is left.
  CHexViewModel view = ViewOf({1, 2, 3, 4});
  // Nine cells in is byte 3, the last one, which the Delete below removes while the button is
  // still down.
  view.OnMouseDown(view.HexColumnStart() + 9, 0);
  view.OnKey(HexKey::kDelete, false, false);
  // The deletion ended the drag, so this movement selects nothing.
  view.OnMouseDrag(view.HexColumnStart(), 0);
  EXPECT_FALSE(view.HasSelection());
  EXPECT_EQ(view.Bytes(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(HexViewModel, OffsetColumnAndCaret) {
  CHexViewModel view = ViewOf(Counting(100));
  // Eight digits are the default; turning wide offsets off below shortens them to four.
  EXPECT_EQ(view.OffsetText(0x30), "00000030");
  view.SetOptions(true, true, true, false);
  EXPECT_EQ(view.OffsetText(0x30), "0030");
  // Four offset digits and one blank put the hex column at 5, and 16 bytes of three cells each put
  // the characters 48 further on.
  EXPECT_EQ(view.HexColumnStart(), 5);
  EXPECT_EQ(view.CharacterColumnStart(), 5 + 48);
  ASSERT_TRUE(view.SetBytesPerRow(32));
  EXPECT_EQ(view.OffsetText(0x40), "0020");  // rows of 32 bytes count words
  ASSERT_TRUE(view.SetBytesPerRow(16));
  view.OnKey(HexKey::kDown, false, false);
  // Down moves to byte 16, the first of row 1, and Right to its low nibble: column 5 + 1 = 6.
  view.OnKey(HexKey::kRight, false, false);
  EXPECT_EQ(view.CaretRow(), 1);
  EXPECT_EQ(view.CaretColumn(), 6);
  view.OnKey(HexKey::kTab, false, false);
  EXPECT_EQ(view.EditMode(), HexEditMode::kCharacter);
  // The first byte of the row stands at the start of the character column, 5 + 48 = 53.
  EXPECT_EQ(view.CaretColumn(), 53);
  view.OnChar('Q');
  EXPECT_EQ(view.Bytes()[16], 'Q');
  EXPECT_EQ(view.Cursor(), 17);
  // Backspace removes the 'Q' just typed at 16 and the later bytes close up, so index 16 now holds
  // the byte with value 17.
  view.OnChar('\b');
  EXPECT_EQ(view.Length(), 99);
  EXPECT_EQ(view.Bytes()[16], 17);
}

}  // namespace
}  // namespace station::ui
