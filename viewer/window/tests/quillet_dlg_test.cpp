// The viewer's window: its controls with their ids, kinds and texts in both languages, and the
// keys the operator presses.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

#include "quillet_window_fixture.h"
#include "viewer/window/quillet_strings.h"

namespace viewer::window::testing {
namespace {

using ControlsTest = QuilletWindowTest;

// Walks one table of expected controls against a freshly opened window per language, so a wrong
// id, kind, text or visibility is reported with both the language and the id from the trace. A
// missing control stops the whole test, because the checks after it would dereference null.
TEST_F(ControlsTest, EveryControlCarriesItsIdKindAndTextInBothLanguages) {
  using Kind = std::function<bool(wxWindow*)>;
  const Kind button = [](wxWindow* w) { return dynamic_cast<wxButton*>(w) != nullptr; };
  const Kind report = [](wxWindow* w) {
    auto* edit = dynamic_cast<wxTextCtrl*>(w);
    return edit != nullptr && edit->IsMultiLine() && !edit->IsEditable() &&
           edit->HasFlag(wxVSCROLL);
  };
  // wxCB_READONLY is what makes the combo a pick-only list; without the flag the operator could
  // type into it.
  const Kind drop_down_list = [](wxWindow* w) {
    auto* combo = dynamic_cast<wxComboBox*>(w);
    return combo != nullptr && combo->HasFlag(wxCB_READONLY);
  };
  const Kind group = [](wxWindow* w) { return dynamic_cast<wxStaticBox*>(w) != nullptr; };
  struct Case {
    int id;
    const Kind* kind;
    const char* english;
    const char* chinese;
    bool shown;
  };
  const Case cases[] = {
      {1, &button, "SCAN", "扫描", true},
      {2, &button, "Cancel", "Cancel", false},
      {1000, &report, "", "", true},
      {1001, &drop_down_list, "", "", true},
      {1002, &button, "READ", "读取", true},
      {1003, &group, "USB  production information", "USB  量产信息", true},
      {1005, &button, "Save As Info", "Save As Info", false},
      {1007, &button, "Stop", "Stop", true},
  };
  for (QuilletLanguage language :
       {QuilletLanguage::kEnglish, QuilletLanguage::kSimplifiedChinese}) {
    const bool chinese = language == QuilletLanguage::kSimplifiedChinese;
    SCOPED_TRACE(chinese ? "Simplified Chinese" : "English");
    CQuilletDlg& window = Open(NoDrives(), language);
    EXPECT_EQ(window.GetTitle().utf8_string(), "Kestrova Quillet V1.0.0.8");
    const wxRect client(wxPoint(0, 0), window.GetClientSize());
    // Rectangles of the row controls accepted so far. Each new one is compared with all before it,
    // so every pair is tested once.
    std::vector<wxRect> row;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      wxWindow* control = window.FindWindow(c.id);
      ASSERT_NE(control, nullptr);
      EXPECT_TRUE((*c.kind)(control));
      // The edit and the combo have empty texts in the table, and their labels are not compared.
      if (c.id != 1000 && c.id != 1001) {
        EXPECT_EQ(control->GetLabel().utf8_string(), chinese ? c.chinese : c.english);
      }
      EXPECT_EQ(control->IsShown(), c.shown);
      if (!c.shown) continue;
      // Shown whole inside the window, and the drive row's controls side by side.
      const wxRect rect(window.ScreenToClient(control->GetScreenPosition()), control->GetSize());
      EXPECT_TRUE(client.Contains(rect))
          << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
      // The report and the group box are held only to the window's bounds and stay out of the
      // overlap check.
      if (c.id != 1000 && c.id != 1003) {
        for (const wxRect& other : row) EXPECT_FALSE(rect.Intersects(other));
        row.push_back(rect);
      }
    }
    // Enter presses SCAN.
    EXPECT_EQ(window.GetDefaultItem(), window.FindWindow(1));
    // The dialog's font, which its controls take.
    EXPECT_EQ(window.GetFont().GetFaceName().utf8_string(), "Calibri");
    EXPECT_EQ(window.GetFont().GetPointSize(), 10);
    EXPECT_EQ(window.FindWindow(1)->GetFont().GetFaceName().utf8_string(), "Calibri");
    SaveScreenshot(GrabScreen(&window), chinese ? "quillet_window_chinese" : "quillet_window");
    // Destroys this language's window before the next Open. The pointer must then be cleared, or
    // the framework's own TearDown after the test would call Destroy on a deleted window.
    TearDown();
    window_ = nullptr;
  }
}

TEST(QuilletStringsTest, TheUserLanguagePicksTheTable) {
  struct Case {
    uint16_t language_id;
    QuilletLanguage language;
  };
  // 0x804, 0x1004 and 0x404 share the low ten bits 0x004, yet 0x404 expects English, so those bits
  // alone cannot pick the table. 0x407 shows another language falling back to English.
  const Case cases[] = {
      {0x409, QuilletLanguage::kEnglish},
      {0x804, QuilletLanguage::kSimplifiedChinese},
      {0x1004, QuilletLanguage::kSimplifiedChinese},
      {0x404, QuilletLanguage::kEnglish},
      {0x407, QuilletLanguage::kEnglish},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuilletLanguageOf(c.language_id), c.language) << std::hex << c.language_id;
  }
  // An id without text yields an empty string and not null: EXPECT_STREQ would fail on a null
  // pointer.
  EXPECT_STREQ(QuilletString(4, QuilletLanguage::kEnglish), "");
}

// ---- Keys ------------------------------------------------------------------------------------

using KeysTest = QuilletWindowTest;

TEST_F(KeysTest, EscapeAndF12NeverReachTheWindowCtrlKeepsTheDump) {
  CQuilletDlg& window = Open(NoDrives());
  wxWindow* report = window.FindWindow(kIdReport);
  std::vector<int> reached;
  // Skip lets the edit go on handling the key, so the recorder does not change what it observes.
  report->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& event) {
    reached.push_back(event.GetKeyCode());
    event.Skip();
  });
  // Simulated keys go to whichever window has the focus, so the test cannot go on until the report
  // holds it.
  report->SetFocus();
  PumpUntil([&] { return wxWindow::FindFocus() == report; });
  ASSERT_EQ(wxWindow::FindFocus(), report);

  wxUIActionSimulator input;
  input.Char(WXK_ESCAPE);
  input.Char(WXK_F12);
  // A plain key does reach the focused edit: what the two above must not.
  input.Char('Q');
  // Keys arrive in the order sent, so once Q is recorded, an Escape or F12 on its way to the edit
  // would already stand before it in the list.
  PumpUntil([&] { return !reached.empty(); });
  Settle(&window);
  EXPECT_EQ(reached, std::vector<int>{'Q'});
  EXPECT_TRUE(window.IsShown());
  EXPECT_EQ(messages_, std::vector<std::string>{});

  EXPECT_FALSE(window.Model().keep_dump());
  input.KeyDown(WXK_CONTROL);
  input.KeyUp(WXK_CONTROL);
  PumpUntil([&] { return window.Model().keep_dump(); });
  EXPECT_TRUE(window.Model().keep_dump());
}

// Closing the window ends its modal run, as the program's run ends with it.
TEST_F(KeysTest, ClosingTheWindowEndsItsRun) {
  // This window is not stored in window_, so the fixture's TearDown leaves it alone and the test
  // destroys it itself. Close is queued before ShowModal because ShowModal blocks; the modal loop
  // then runs the queued call.
  auto* window = new CQuilletDlg(nullptr, Folder(), NoDrives(), QuilletLanguage::kEnglish);
  window->CallAfter([window] { window->Close(); });
  EXPECT_EQ(window->ShowModal(), wxID_CANCEL);
  window->Destroy();
}

}  // namespace
}  // namespace viewer::window::testing
