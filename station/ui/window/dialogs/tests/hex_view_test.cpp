/*
 * Feeds key events straight to a hex view in a real frame and checks the bytes, the selection, the
 * clipboard and the painted pixels. The steps in a test build on each other, since the cursor, the
 * selection and the clipboard carry over from one key to the next.
 */
#include "station/ui/window/hex_view.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include <numeric>
#include <vector>

#include "window_test_support.h"

namespace station::ui::window {
namespace {

using testing::CountPixels;
using testing::SaveScreenshot;
using testing::Settle;
using testing::ShowFrame;

// The view is a child of the frame, so destroying the frame releases both.
struct HexFrame {
  HexFrame() : frame(ShowFrame(wxSize(640, 240), "hex view")) {
    view = new CHexView(frame, wxID_ANY, wxDefaultPosition, wxSize(600, 200));
    frame->Layout();
  }
  ~HexFrame() { frame->Destroy(); }
  // Sends only the key-down event, which the view uses for moving, inserting and deleting. Typed
  // digits, Ctrl letters and Backspace go through Char, as no translation from one event to the
  // other takes place here.
  void Key(int code, bool shift = false) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = code;
    down.m_shiftDown = shift;
    down.SetEventObject(view);
    view->ProcessWindowEvent(down);
  }
  void Char(int code, bool ctrl = false) {
    wxKeyEvent typed(wxEVT_CHAR);
    typed.m_keyCode = code;
    typed.m_controlDown = ctrl;
    typed.SetEventObject(view);
    view->ProcessWindowEvent(typed);
  }
  wxFrame* frame;
  CHexView* view;
};

TEST(HexViewWindow, TwentyBytesPaintTwoRowsAndNothingBelow) {
  HexFrame hex;
  std::vector<uint8_t> bytes(20);
  // Fills in 0x41 to 0x54, so every byte paints visible hex digits.
  std::iota(bytes.begin(), bytes.end(), uint8_t{0x41});
  hex.view->SetData(bytes.data(), 20);
  Settle(hex.frame);
  const wxImage image = testing::GrabScreen(hex.view);
  SaveScreenshot(image, "hex_view");
  const wxSize cell = hex.view->CellSize();
  ASSERT_EQ(hex.view->Model().VisibleRows(), 2);
  const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  // Both rows hold text, the third row's band stays blank.
  for (int row = 0; row < 3; ++row) {
    // One text row high and inset from the edges, so the frame's border does not count as ink.
    const wxRect band(2, 2 + row * cell.y, image.GetWidth() - 30, cell.y);
    const int inked = CountPixels(image, band, text, 60);
    if (row < 2) {
      EXPECT_GT(inked, 20) << "row " << row;
    } else {
      EXPECT_EQ(inked, 0) << "row " << row;
    }
  }

  // A selection paints in the highlight colours, on its own row only.
  hex.view->SetFocus();
  // Each Shift+Right moves half a byte, so eight of them select four bytes.
  for (int nibble = 0; nibble < 8; ++nibble) hex.Key(WXK_RIGHT, true);
  ASSERT_EQ(hex.view->Model().SelectionEnd(), 4);
  Settle(hex.frame);
  const wxImage selected = testing::GrabScreen(hex.view);
  SaveScreenshot(selected, "hex_view_selection");
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  EXPECT_GT(CountPixels(selected, wxRect(0, 0, selected.GetWidth(), cell.y), highlight, 10), 100);
  EXPECT_EQ(
      CountPixels(selected, wxRect(0, cell.y + 1, selected.GetWidth(), cell.y), highlight, 10), 0);
}

TEST(HexViewWindow, KeysEditAndTheClipboardCarriesBinaryData) {
  HexFrame hex;
  const uint8_t bytes[] = {0x01, 0xAB, 0x00};
  hex.view->SetData(bytes, 3);
  // The first digit replaces the high half of byte 0, 0x01 to 0xB1, and 'c' the low half, giving
  // 0xBC. The ignored 'B' must not move the cursor in between.
  hex.Char('b');
  hex.Char('B');  // upper case is not a hex digit here
  hex.Char('c');
  EXPECT_EQ(hex.view->Bytes(), (std::vector<uint8_t>{0xBC, 0xAB, 0x00}));

  hex.Key(WXK_HOME, false);
  for (int nibble = 0; nibble < 4; ++nibble) hex.Key(WXK_RIGHT, true);
  ASSERT_EQ(hex.view->Model().SelectionEnd(), 2);
  // Control letters arrive as their place in the alphabet: Ctrl+C is 3, and Ctrl+V below is 22.
  hex.Char('C' - 'A' + 1, true);  // Ctrl+C
  ASSERT_TRUE(wxTheClipboard->Open());
  // A copy offers two formats, the binary one and hex text with a space after each byte.
  EXPECT_TRUE(wxTheClipboard->IsSupported(wxDataFormat(kBinaryDataFormat)));
  wxTextDataObject text;
  ASSERT_TRUE(wxTheClipboard->GetData(text));
  wxTheClipboard->Close();
  EXPECT_EQ(text.GetText(), "BC AB ");

  hex.Key(WXK_END, false);  // the last byte, nothing selected
  // Pastes the two copied bytes before the last byte rather than over it, and leaves the cursor at
  // index 2.
  hex.Char('V' - 'A' + 1, true);
  EXPECT_EQ(hex.view->Bytes(), (std::vector<uint8_t>{0xBC, 0xAB, 0xBC, 0xAB, 0x00}));

  hex.Key(WXK_INSERT);  // one zero byte at the cursor (2)
  EXPECT_EQ(hex.view->Bytes(), (std::vector<uint8_t>{0xBC, 0xAB, 0x00, 0xBC, 0xAB, 0x00}));
  // Delete removes the zero just inserted at index 2; Backspace then removes index 1, 0xAB,
  // leaving BC BC AB 00.
  hex.Key(WXK_DELETE);
  hex.Char(WXK_BACK);  // the byte before the cursor
  EXPECT_EQ(hex.view->Bytes(), (std::vector<uint8_t>{0xBC, 0xBC, 0xAB, 0x00}));
}

}  // namespace
}  // namespace station::ui::window
