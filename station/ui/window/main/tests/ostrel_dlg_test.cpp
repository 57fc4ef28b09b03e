// The main window on the virtual display over a simulated station: its controls and layout, the
// languages and fonts, what a port shows, keys, menus, the about box and the exit.
#include "station/ui/window/ostrel_dlg.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/file_version.h"
#include "platform/run_lock.h"
#include "station/settings/string_table.h"
#include "station/ui/setting_editor/im_parameter_model.h"
#include "station/ui/window/color_edit.h"
#include "station/ui/window/hover_button.h"
#include "window_station.h"

namespace station::ui::window::testing {
namespace {

// What port p's four controls show.
struct PortControls {
  // The defaults below are also what ReadPort returns when a control is missing, so such a port
  // compares unequal to any expected state that has text, a range or an enabled button.
  std::string status;
  uint32_t status_text = 0;
  uint32_t status_back = 0;
  std::string result;
  uint32_t result_text = 0;
  uint32_t result_back = 0;
  int range = 0;
  int value = 0;
  bool enabled = false;
  // Member-by-member comparison lets a test check a whole port in one expectation; a field added
  // above joins every such check by itself.
  bool operator==(const PortControls&) const = default;
};

// GoogleTest prints a failed comparison through this. Colours come out in hex, and std::dec is put
// back before the gauge so that a value of 25 in a range of 50 reads "25/50".
std::ostream& operator<<(std::ostream& out, const PortControls& c) {
  return out << "{" << c.status << "|" << std::hex << c.status_text << "/" << c.status_back << "|"
             << c.result << "|" << c.result_text << "/" << c.result_back << std::dec << "|"
             << c.value << "/" << c.range << (c.enabled ? "|enabled}" : "|disabled}");
}

// Reads the live controls rather than the model, so it proves what was drawn. Because it contains
// expectations of its own, a test that polls it in PumpUntil also checks on each poll that the
// edits' remembered colours match the toolkit's.
PortControls ReadPort(COstrelDlg& window, uint32_t port) {
  const int p = static_cast<int>(port);
  auto* status = dynamic_cast<CColorEdit*>(window.FindWindow(kStatusEditBase + p));
  auto* result = dynamic_cast<CColorEdit*>(window.FindWindow(kResultEditBase + p));
  auto* gauge = dynamic_cast<wxGauge*>(window.FindWindow(kProgressBase + p));
  auto* button = dynamic_cast<wxButton*>(window.FindWindow(kPortButtonBase + p));
  PortControls c;
  // The casts give null both for a missing control and for one of the wrong class; either way the
  // caller gets the default state instead of a crash.
  if (status == nullptr || result == nullptr || gauge == nullptr || button == nullptr) return c;
  c.status = status->GetValue().utf8_string();
  c.status_text = status->TextColor();
  c.status_back = status->BkColor();
  // What the toolkit was given, not only what the edit remembers.
  EXPECT_EQ(status->GetForegroundColour(), ColourFromColorref(c.status_text)) << port;
  EXPECT_EQ(status->GetBackgroundColour(), ColourFromColorref(c.status_back)) << port;
  c.result = result->GetValue().utf8_string();
  c.result_text = result->TextColor();
  c.result_back = result->BkColor();
  EXPECT_EQ(result->GetForegroundColour(), ColourFromColorref(c.result_text)) << port;
  c.range = gauge->GetRange();
  c.value = gauge->GetValue();
  c.enabled = button->IsEnabled();
  return c;
}

// A missing control yields a text that no real label has, so the comparison fails with a readable
// message instead of following a null pointer.
std::string Label(wxWindow* control) {
  return control == nullptr ? "<missing>" : control->GetLabel().utf8_string();
}

// ---- Controls and layout -------------------------------------------------------------------

using ControlsTest = WindowStationTest;

// The ids are written as plain numbers and not through the window's constants, so a constant that
// is renumbered by mistake fails here. Each case points at one of the predicates below, which must
// therefore stay alive as long as the list.
TEST_F(ControlsTest, EveryControlCarriesItsIdAndKind) {
  using Kind = std::function<bool(wxWindow*)>;
  const Kind multi_line_edit = [](wxWindow* w) {
    auto* edit = dynamic_cast<CColorEdit*>(w);
    return edit != nullptr && edit->IsMultiLine() && !edit->IsEditable();
  };
  const Kind single_line_edit = [](wxWindow* w) {
    auto* edit = dynamic_cast<CColorEdit*>(w);
    return edit != nullptr && edit->IsSingleLine() && !edit->IsEditable();
  };
  const Kind button = [](wxWindow* w) { return dynamic_cast<wxButton*>(w) != nullptr; };
  const Kind gauge = [](wxWindow* w) { return dynamic_cast<wxGauge*>(w) != nullptr; };
  const Kind radio = [](wxWindow* w) { return dynamic_cast<wxRadioButton*>(w) != nullptr; };
  const Kind check = [](wxWindow* w) { return dynamic_cast<wxCheckBox*>(w) != nullptr; };
  const Kind text = [](wxWindow* w) { return dynamic_cast<wxStaticText*>(w) != nullptr; };
  const Kind group = [](wxWindow* w) { return dynamic_cast<wxStaticBox*>(w) != nullptr; };
  const Kind hover = [](wxWindow* w) { return dynamic_cast<CHoverButton*>(w) != nullptr; };
  struct Case {
    int id;
    const Kind* kind;
    const char* name;
  };
  std::vector<Case> cases;
  // The four ranges are 1900-1915, 1920-1935, 1940-1955 and 2001-2016. The result edits start at
  // 2001, so port 0 is 2001 and port 15 is 2016.
  for (int p = 0; p < 16; ++p) {
    cases.push_back({1900 + p, &multi_line_edit, "status edit"});
    cases.push_back({1920 + p, &button, "port button"});
    cases.push_back({1940 + p, &gauge, "progress bar"});
    cases.push_back({2001 + p, &single_line_edit, "result edit"});
  }
  for (int id : {1, 2, 3, 4, 5, 6, 1445}) cases.push_back({id, &button, "button"});
  for (int id : {1048, 1050, 1051}) cases.push_back({id, &radio, "radio"});
  for (int id : {1101, 1102, 1245, 1444}) cases.push_back({id, &check, "check box"});
  for (int id : {1096, 1097, 1098, 1099, 1100, 1103, 1148, 1149, 1150, 1151, 1152, 1153}) {
    cases.push_back({id, &text, "label"});
  }
  cases.push_back({1355, &group, "group"});
  cases.push_back({1186, &hover, "hover button"});
  for (const Case& c : cases) {
    // A missing control ends the test, as there is nothing to inspect; one of the wrong kind is
    // reported with its class name and the loop goes on.
    wxWindow* found = Window().FindWindow(c.id);
    ASSERT_NE(found, nullptr) << c.name << " " << c.id;
    EXPECT_TRUE((*c.kind)(found)) << c.name << " " << c.id << " is a "
                                  << found->GetClassInfo()->GetClassName();
  }
}

TEST_F(ControlsTest, SixteenPortsInTwoColumnsAndWhatSetUpShowsAndHides) {
  // Both keys are written before the first call of Window(), so that the window's set-up finds
  // them in the configuration.
  SetConfigKey(station_, "AutoMPDetectSec", "5");
  SetConfigKey(station_, "AutoMP", "1");
  COstrelDlg& window = Window();
  for (uint32_t p = 0; p < 16; ++p) {
    // Two digits and the closing zero: the ports are labelled "01" to "16", one above their index.
    char number[3];
    std::snprintf(number, sizeof number, "%02u", p + 1);
    wxWindow* button = window.FindWindow(kPortButtonBase + static_cast<int>(p));
    EXPECT_EQ(Label(button), number);
    EXPECT_FALSE(button->IsEnabled()) << p;
    // Ports 1-8 down the left column, 9-16 down the right one, row by row.
    const wxPoint at = button->GetPosition();
    // Each button is compared with the head of its column and with its row mate on the left. For p
    // = 11 the head is button 8, which must share its x, and the mate is button 3, which must
    // share its y.
    const wxPoint top = window.FindWindow(kPortButtonBase + (p < 8 ? 0 : 8))->GetPosition();
    const wxPoint left =
        window.FindWindow(kPortButtonBase + static_cast<int>(p % 8))->GetPosition();
    EXPECT_EQ(at.x, top.x) << p;
    EXPECT_EQ(at.y, left.y) << p;
    // Ports 0 and 8 head their columns and have no button above them to compare with.
    if (p % 8 != 0) {
      const wxRect above = window.FindWindow(kPortButtonBase + static_cast<int>(p) - 1)->GetRect();
      EXPECT_GT(at.y, above.GetBottom()) << p;
    }
    if (p >= 8) {
      // The right column starts past the left one's result edits.
      const wxRect result = window.FindWindow(kResultEditBase + static_cast<int>(p - 8))->GetRect();
      EXPECT_GT(at.x, result.GetRight()) << p;
    }
  }
  struct Visibility {
    int id;
    bool shown;
  };
  for (const Visibility& v : {Visibility{kIdMAndH, false}, Visibility{kIdExeDisable, false},
                              Visibility{kIdAutodetect, false}, Visibility{kIdHandlerButton, false},
                              Visibility{kIdAutoMP, true}, Visibility{kIdStart, true}}) {
    EXPECT_EQ(window.FindWindow(v.id)->IsShown(), v.shown) << v.id;
  }
  EXPECT_TRUE(Control<wxCheckBox>(kIdAutoMP)->GetValue());
  // GetLabel returns the label as it was set, with the doubled ampersand that makes the toolkit
  // draw a single one instead of underlining the next letter.
  EXPECT_EQ(Label(window.FindWindow(kIdMAndH)), "M && H");
  EXPECT_EQ(Label(window.FindWindow(kIdRestartHub)), "Restart Hub\nDevice");
  // The caption and labels are the model's summary.
  const SettingSummary& summary = window.Model().Summary();
  EXPECT_EQ(window.GetTitle().utf8_string(), summary.caption);
  // rfind with start 0 can match at the first character alone, so this asks whether the title
  // begins with the text; what follows it is free.
  EXPECT_EQ(window.GetTitle().utf8_string().rfind("Kestrova 270 Ostrel V1.0.1.14", 0), 0u);
  EXPECT_EQ(Label(window.FindWindow(1099)), summary.ecc);
  EXPECT_EQ(Label(window.FindWindow(1096)), summary.level);
  EXPECT_EQ(Label(window.FindWindow(1097)), summary.mode);
  EXPECT_EQ(Label(window.FindWindow(1100)), summary.format_mode);
  EXPECT_EQ(Label(window.FindWindow(1103)), summary.optimum);
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

// The counterpart of the test above: neither AutoMP key is set here, so the box must be hidden and
// unticked.
TEST_F(ControlsTest, AutoMPIsHiddenWithoutItsIntervalAndUntickedWhenOff) {
  COstrelDlg& window = Window();
  EXPECT_FALSE(window.FindWindow(kIdAutoMP)->IsShown());
  EXPECT_FALSE(Control<wxCheckBox>(kIdAutoMP)->GetValue());
}

TEST_F(ControlsTest, SetUpTellsEachMissingFileAndStillShowsTheWindow) {
  // Both files go before Window() is first called. The two messages are then expected in a fixed
  // order, database first, which also proves that the first loss does not stop set-up from
  // reaching the second.
  std::filesystem::remove(station_ + "/FlashDatabase.ini");
  std::filesystem::remove(station_ + "/setting_file/setting.dat");
  COstrelDlg& window = Window();
  EXPECT_EQ(messages_, (std::vector<std::string>{"Ostrel: Can't find DataBase ini file",
                                                 "KWY Error: Lost setting.set."}));
  EXPECT_TRUE(window.IsShown());
  EXPECT_EQ(Label(window.FindWindow(kIdScan)), " Scan(&R)");
}

// ---- Languages -----------------------------------------------------------------------------

using LanguageTest = WindowStationTest;

// SetValue changes the radio without sending an event, so the event a user's click would cause is
// built and processed by hand. It travels up to the window, where OnLanguageRadio picks the
// language by the event's id. A failed ASSERT here leaves this helper but not the calling test.
void ClickRadio(COstrelDlg& window, int id) {
  auto* radio = dynamic_cast<wxRadioButton*>(window.FindWindow(id));
  ASSERT_NE(radio, nullptr);
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, id);
  event.SetEventObject(radio);
  event.SetInt(1);
  radio->ProcessWindowEvent(event);
}

TEST_F(LanguageTest, ASwitchChangesTheCaptionsAndRebuildsTheSixteenResultFonts) {
  struct Case {
    int radio;
    uint32_t index;
    uint16_t thread_language;
    const char* scan;
    const char* exit;
    const char* screenshot;
  };
  // English comes last because the window starts in English: as the first case it would change
  // nothing, while here it proves the way back from another language.
  const Case cases[] = {
      {kIdTraditional, 1, 0x404, " 掃描(&R)", "離開", "main_window_traditional"},
      {kIdSimplified, 2, 0x804, " 扫描(&R)", "退出", "main_window_simplified"},
      {kIdEnglish, 0, 0x409, " Scan(&R)", "Exit", "main_window_english"},
  };
  COstrelDlg& window = Window();
  EXPECT_EQ(Label(window.FindWindow(kIdScan)), " Scan(&R)");
  // Counts the switches and so drives the sizes given to edit 3: 60 by 24, then 80 by 28, then 100
  // by 32. A font kept from the previous switch would then have the wrong recorded size.
  int resized = 0;
  for (const Case& c : cases) {
    // A result edit of another size before each switch: its font follows the new size. One
    // edit too narrow for a font keeps the toolkit's default.
    window.FindWindow(kResultEditBase + 3)->SetMinSize(wxSize(60 + 20 * resized, 24 + 4 * resized));
    // Four pixels divided by five is 0, below the one pixel PortFont needs, so this edit gets no
    // font of its own. The new minimum sizes take effect in the Layout call that ApplyLanguage
    // makes before it measures the edits.
    window.FindWindow(kResultEditBase + 12)->SetMinSize(wxSize(4, 30));
    ++resized;
    ClickRadio(window, c.radio);
    EXPECT_EQ(App().GetLanguageIndex(), c.index);
    EXPECT_EQ(window.ThreadLanguageId(), c.thread_language);
    EXPECT_EQ(Label(window.FindWindow(kIdScan)), c.scan);
    EXPECT_EQ(Label(window.FindWindow(kIdExit)), c.exit);
    // The expected captions below are loaded for the language the application now reports, so the
    // loop covers the controls whose texts are not spelled out in the table above.
    const uint16_t language = station::ResourceLanguageId(App().Language());
    struct Text {
      int control;
      uint32_t id;
    };
    for (const Text& t :
         {Text{1, 107}, Text{4, 103}, Text{5, 113}, Text{6, 172}, Text{1148, 105}, Text{1149, 106},
          Text{1150, 104}, Text{1151, 112}, Text{1152, 111}, Text{1153, 146}, Text{1245, 180}}) {
      EXPECT_EQ(Label(window.FindWindow(t.control)), station::LoadResourceString(t.id, language))
          << t.control;
    }
    // The summary in the new language.
    EXPECT_EQ(Label(window.FindWindow(1100)), window.Model().Summary().format_mode);
    // String 124 stands for a LowLevelFormat of 0 and string 125 for any other value.
    EXPECT_EQ(Label(window.FindWindow(1100)),
              station::LoadResourceString(window.Model().Setting().LowLevelFormat == 0 ? 124 : 125,
                                          language));
    for (uint32_t p = 0; p < 16; ++p) {
      const int id = static_cast<int>(p);
      wxWindow* result = window.FindWindow(kResultEditBase + id);
      wxWindow* button = window.FindWindow(kPortButtonBase + id);
      const wxSize client = result->GetClientSize();
      // The narrow edit is the fallback case: the recorded size is wxDefaultSize and the control
      // carries the window's own font. The remaining checks need a real font, so they are skipped.
      if (p == 12) {
        EXPECT_EQ(window.ResultFontSize(p), wxDefaultSize);
        EXPECT_EQ(result->GetFont(), window.GetFont());
        continue;
      }
      ASSERT_GT(client.y, 0) << p;
      if (p == 3) {
        // resized was already raised for this round, so one is taken off again: after the second
        // switch it is 2 and the width must be 60 + 20 = 80. Without this check a layout that
        // ignored the minimum size would let the font checks pass on an unchanged edit.
        EXPECT_EQ(client.x, 60 + 20 * (resized - 1)) << "the edit was not resized";
      }
      // The recorded size is the one asked for, not the one the font came out with: an edit 80
      // pixels wide gives an average character width of 16.
      EXPECT_EQ(window.ResultFontSize(p), wxSize(client.x / 5, client.y))
          << p << " " << c.screenshot;
      const wxFont font = result->GetFont();
      EXPECT_EQ(font.GetNumericWeight(), 800) << p;
      EXPECT_EQ(font.GetFaceName(), "Arial") << p;
      // The port button shares the result edit's font, so both must change together.
      EXPECT_EQ(button->GetFont(), font) << p;
      // Five average characters fit across the edit.
      int sample = 0;
      // The same 52 letters PortFont measures; dividing their width by 52 gives the font's mean
      // character width.
      window.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", &sample, nullptr,
                           nullptr, nullptr, &font);
      // PortFont lowers the height of a font that comes out too wide, so the mean may not exceed
      // the width asked for. The next check sets a floor at half of it: with 16 asked for, a mean
      // from 8 to 16 passes.
      EXPECT_LE(sample / 52, client.x / 5) << p;
      EXPECT_GE(sample / 52, client.x / 5 / 2) << p << ": far smaller than the edit asks";
      // The status edits are sized for vendor 21 alone, so under this configuration their recorded
      // sizes must stay unset.
      EXPECT_EQ(window.StatusFontSize(p), wxDefaultSize) << p;
    }
    Screenshot(c.screenshot);
  }
}

// Covers the branch of ApplyLanguage that the previous test shows to be skipped: vendor 21 gives
// the status edits fonts of weight 500 as well.
TEST_F(LanguageTest, VendorIndex21AlsoSizesEveryStatusFont) {
  SetConfigKey(station_, "VendorIndex", "21");
  COstrelDlg& window = Window();
  ClickRadio(window, kIdSimplified);
  for (uint32_t p = 0; p < 16; ++p) {
    wxWindow* status = window.FindWindow(kStatusEditBase + static_cast<int>(p));
    const wxSize client = status->GetClientSize();
    // The font height is the edit's height less 30, so an edit of 30 pixels or lower would fall
    // back to the default and make the next checks meaningless. An edit 200 by 70 gives a font
    // size of 4 by 40.
    ASSERT_GT(client.y, 30) << p;
    EXPECT_EQ(window.StatusFontSize(p), wxSize(client.x / 50, client.y - 30)) << p;
    EXPECT_EQ(status->GetFont().GetNumericWeight(), 500) << p;
  }
}

// ---- What a port shows ---------------------------------------------------------------------

using PortDisplayTest = WindowStationTest;

// Posts each of the four redraw kinds for port 16, the first past the end, for 17 and for the
// largest 32-bit number, which would turn negative if it were narrowed to int.
TEST_F(PortDisplayTest, ColourEventsReachTheirPortAndOnesPastTheSixteenthAreIgnored) {
  COstrelDlg& window = Window();
  std::vector<PortControls> before;
  // The state before the events is the reference, because a stray write could land on any of the
  // sixteen ports.
  for (uint32_t p = 0; p < 16; ++p) before.push_back(ReadPort(window, p));
  for (DialogEvent::Kind kind :
       {DialogEvent::Kind::kStatusTextColour, DialogEvent::Kind::kStatusBackColour,
        DialogEvent::Kind::kResultTextColour, DialogEvent::Kind::kPortChanged}) {
    for (uint32_t port : {16u, 17u, 0xFFFFFFFFu}) window.Post({kind, port, kColourRed});
  }
  // A marker behind them: once it is drawn, the events ahead of it have been handled.
  window.Post({DialogEvent::Kind::kResultTextColour, 7, kColourGreen});
  // Waiting on a visible change is needed since ignored events leave nothing to wait for. The
  // queue keeps its order, so once the marker shows, the twelve events posted before it are done.
  ASSERT_TRUE(PumpUntil([&] { return ReadPort(window, 7).result_text == kColourGreen; }));
  for (uint32_t p = 0; p < 16; ++p) {
    PortControls expected = before[p];
    // The marker's own change is written into the expected state; the other fields of port 7 must
    // be as they were.
    if (p == 7) expected.result_text = kColourGreen;
    EXPECT_EQ(ReadPort(window, p), expected) << p;
  }
}

TEST_F(PortDisplayTest, AChangeOfOnePortsDisplayRedrawsExactlyItsFourControls) {
  struct Case {
    uint32_t port;
    PortDisplay display;
    int range;  // what the progress bar shows
    int value;
  };
  // Builds a display from the values that differ between the cases; the result background is the
  // button face colour in all of them.
  auto display = [](const char* status, uint32_t status_text, uint32_t status_back,
                    const char* result, uint32_t result_text, uint32_t low, uint32_t high,
                    uint32_t progress, bool enabled) {
    PortDisplay d;
    d.status_text = status;
    d.status_text_colour = status_text;
    d.status_back_colour = status_back;
    d.result_text = result;
    d.result_text_colour = result_text;
    d.result_back_colour = kColourButtonFace;
    d.progress_low = low;
    d.progress_high = high;
    d.progress = progress;
    d.button_enabled = enabled;
    return d;
  };
  // The gauge counts from zero, so the low end is taken off: 10 to 60 at 35 shows as 25 of 50. The
  // last case spans 0xFFFFFFFF, more than an int holds, and both numbers are halved: the range
  // becomes 0x7FFFFFFF and the value 0x80000000 becomes 0x40000000.
  const Case cases[] = {{2,
                         display("(E)ZE270 Success,7800 MB(BIN1),PLM=3\r\nHynix H27SIM, (0001)",
                                 kColourBlue, 0x80FF80, "A1", kColourBlue, 0, 100, 100, true),
                         100, 100},
                        {9,
                         display("(F)ZE270\r\nFail:Copy test fail!\r\n (2001)", kColourRed,
                                 kColourYellow, "F", kColourRed, 10, 60, 35, false),
                         50, 25},
                        // A range past the toolkit's int is scaled with its value.
                        {15,
                         display("Sorting 50%", kColourBlack, kColourButtonFace, "", kColourBlack,
                                 0, 0xFFFFFFFFu, 0x80000000u, true),
                         0x7FFFFFFF, 0x40000000}};
  COstrelDlg& window = Window();
  for (const Case& c : cases) {
    std::vector<PortControls> before;
    // Taken afresh for each case, as the ports changed by earlier cases keep their new look.
    for (uint32_t p = 0; p < 16; ++p) before.push_back(ReadPort(window, p));
    {
      // The display is written under the slot's lock, and the block ends before the post, so the
      // lock is free when the event is handled.
      PortSlot& slot = window.Model().Slot(c.port);
      const std::lock_guard<std::mutex> held(slot.lock);
      slot.display = c.display;
    }
    // Posted by another thread, as a port's worker does.
    std::thread worker([&] { window.Post({DialogEvent::Kind::kPortChanged, c.port, 0}); });
    // The join works before any pumping because Post just queues and returns. If it waited for the
    // main thread, the two would block each other here.
    worker.join();
    PortControls expected{c.display.status_text,
                          c.display.status_text_colour,
                          c.display.status_back_colour,
                          c.display.result_text,
                          c.display.result_text_colour,
                          c.display.result_back_colour,
                          c.range,
                          c.value,
                          c.display.button_enabled};
    // The whole state is compared at once, so a redraw that misses one of the four controls runs
    // into the time limit and is then printed field by field.
    ASSERT_TRUE(PumpUntil([&] { return ReadPort(window, c.port) == expected; }))
        << c.port << " shows " << ReadPort(window, c.port);
    for (uint32_t p = 0; p < 16; ++p) {
      if (p != c.port) {
        EXPECT_EQ(ReadPort(window, p), before[p]) << "port " << p;
      }
    }
    // On the screen: the status edit's background inside its corner and its text in its colour.
    Settle(&window);
    // The checks so far read the controls' properties; this one looks at the pixels really drawn,
    // after Settle has let the painting finish.
    const wxImage shown = GrabScreen(&window);
    wxRect cell = window.FindWindow(kStatusEditBase + static_cast<int>(c.port))->GetScreenRect();
    // Turns screen coordinates into coordinates inside the picture: with the window at (100, 50),
    // a cell at (300, 200) lies at (200, 150).
    cell.Offset(-window.GetScreenPosition());
    const wxColour back = ColourFromColorref(c.display.status_back_colour);
    // Four pixels in from the bottom right corner, which keeps the sample inside the edit's edge
    // and at the far end from where its text begins.
    const wxPoint corner = cell.GetBottomRight() - wxPoint(4, 4);
    EXPECT_EQ(wxColour(shown.GetRed(corner.x, corner.y), shown.GetGreen(corner.x, corner.y),
                       shown.GetBlue(corner.x, corner.y)),
              back)
        << c.port;
    // More than 20 matching pixels are asked for, so that a few chance matches do not count as
    // drawn text.
    EXPECT_GT(CountPixels(shown, cell, ColourFromColorref(c.display.status_text_colour), 40), 20)
        << c.port << ": the status text is not drawn in its colour";
  }
  Screenshot("main_window_port_changes");
}

// ---- Keys, menus, commands -----------------------------------------------------------------

using CommandTest = WindowStationTest;

// Gives the window a char-hook event directly, without the keyboard or the focus. The modifiers
// are set as separate flags because the event stores them that way.
void PressKey(COstrelDlg& window, int key, int modifiers = wxMOD_NONE) {
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = key;
  event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
  event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
  event.m_altDown = (modifiers & wxMOD_ALT) != 0;
  event.SetEventObject(&window);
  window.ProcessWindowEvent(event);
}

// Sends the button event without a mouse. It reaches the handler even when the button is disabled
// or hidden, so a test that cares about either must check it separately.
void Click(wxWindow* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

// ExpectCreations comes before RescanWindow because the rescan is what creates the drives'
// devices.
TEST_F(CommandTest, KeyAStartsTheReadyPortsModifiedKeysAndEscapeDoNothing) {
  ExpectCreations(1);
  RescanWindow();
  COstrelDlg& window = Window();
  for (uint32_t p = 0; p < kSuiteDrives; ++p) EXPECT_TRUE(ReadPort(window, p).enabled) << p;
  // Escape would close an ordinary dialog of the toolkit, so the window has to swallow it. Ctrl+A
  // and Alt+A must not pass for the plain A that starts the ports.
  PressKey(window, WXK_ESCAPE);
  PressKey(window, 'A', wxMOD_CONTROL);
  PressKey(window, 'A', wxMOD_ALT);
  Settle(&window);
  EXPECT_TRUE(window.IsShown());
  EXPECT_FALSE(window.HasEnded());
  // Checked before the plain key is pressed, since a worker started by one of the modified keys
  // could not be told apart afterwards.
  EXPECT_FALSE(window.Model().HasWorker(0));
  PressKey(window, 'A');
  for (uint32_t p = 0; p < kSuiteDrives; ++p) {
    EXPECT_TRUE(window.Model().HasWorker(p)) << p;
    // Asks each worker to stop; the wait below then sees them joined, so that none is left running
    // when the fixture is taken down. That wait names its ports by hand and must be kept in step
    // with kSuiteDrives.
    window.Model().StopDevice(p);
  }
  EXPECT_TRUE(PumpUntilJoined({0, 1, 2}));
  EXPECT_EQ(questions_, std::vector<std::string>{});
}

// A drive another run produces: the start leaves its port alone and the port says who holds the
// drive, in red; the other ports start.
TEST_F(CommandTest, AStartLeavesADriveAnotherRunHoldsAndSaysWhoHoldsIt) {
  ExpectCreations(1);
  // The lock on drive 1 is taken before the start and kept in a local, so it is still held when
  // the window tries to take the drive.
  platform::RunLock::Attempt other =
      platform::RunLock::Take(platform::kProductionLockName, DriveFolder(1), "zeproduce");
  ASSERT_EQ(other.outcome, platform::RunLock::Outcome::kHeld) << other.text;
  RescanWindow();
  COstrelDlg& window = Window();
  PressKey(window, 'A');
  // The lock was taken by this very process, so the holder named in the message carries the test's
  // own pid.
  const std::string held =
      "the drive is in use by another run: zeproduce, pid " + std::to_string(getpid());
  ASSERT_TRUE(PumpUntil([&] { return ReadPort(window, 1).status == held; }));
  EXPECT_EQ(ReadPort(window, 1).status_text, kColourRed);
  EXPECT_FALSE(window.Model().HasWorker(1));
  Screenshot("main_window_drive_held_elsewhere");
  // One held drive must not keep the others from starting: ports 0 and 2 have workers, which are
  // then stopped and joined.
  for (uint32_t p : {0u, 2u}) {
    EXPECT_TRUE(window.Model().HasWorker(p)) << p;
    window.Model().StopDevice(p);
  }
  EXPECT_TRUE(PumpUntilJoined({0, 2}));
}

TEST_F(CommandTest, AClickedPortButtonOpensTheDeviceMenuAndItsStartRunsThePort) {
  ExpectCreations(1);
  RescanWindow();
  COstrelDlg& window = Window();
  // Set before the click because the menu is opened and answered while the click is being
  // processed; afterwards it would be too late.
  menu_choice_ = "Start(&A)";
  Click(window.FindWindow(kPortButtonBase + 1));
  ASSERT_EQ(menus_.size(), 1u);
  ASSERT_GE(menus_[0].size(), 3u);
  EXPECT_EQ(menus_[0][0], "Start(&A)");
  // On a port that is not running, Start can be chosen and Stop cannot.
  EXPECT_EQ(menus_[0][1], "Stop (disabled)");
  // The popup port tells the menu's command which port it is for, so it must be the clicked one;
  // the worker checks below prove that port 1 was started and port 0 was not.
  EXPECT_EQ(window.Model().PopupPort(), 1u);
  EXPECT_TRUE(window.Model().HasWorker(1));
  EXPECT_FALSE(window.Model().HasWorker(0));
  window.Model().StopDevice(1);
  EXPECT_TRUE(PumpUntilJoined({1}));
}

// The device menu's Read ID and the dialogs the model asks the window for open their real
// dialogs over the port's drive.
TEST_F(CommandTest, ReadIdInformationAndParameterOpenTheirDialogs) {
  ExpectCreations(1);
  RescanWindow();
  COstrelDlg& window = Window();
  // The callback has to be armed before the click, because ShowModal does not return until
  // something ends the dialog. The same holds for the two calls further down.
  OnNextModal([](wxDialog& dialog) { dialog.EndModal(wxID_OK); });
  menu_choice_ = "Read ID";
  Click(window.FindWindow(kPortButtonBase + 0));
  ASSERT_EQ(modal_captions_, std::vector<std::string>{"Dialog"});  // the ID grid

  OnNextModal([](wxDialog& dialog) { dialog.EndModal(wxID_OK); });
  // From here the window's host methods are called directly, as the model would, with no menu in
  // between.
  window.ShowDeviceInfo(0);
  OnNextModal([](wxDialog& dialog) { dialog.EndModal(wxID_OK); });
  window.ShowImParameter(0, window.Model().Device(0)->GetPortRecord());
  ASSERT_EQ(modal_captions_.size(), 3u);
  EXPECT_EQ(modal_captions_[1], "INFORMATION");
  EXPECT_EQ(modal_captions_[2], kImParameterTitle);
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

// The real mouse and keyboard: a click with Ctrl held starts the port, one with Shift held asks
// for its port list.
TEST_F(CommandTest, CtrlAndShiftClicksOnAPortButtonStartItOrAskForItsPortList) {
  // Real input goes to whatever lies under the pointer, which is why the window is raised first
  // and the pointer is moved onto the button and settled before the click.
  ExpectCreations(1);
  RescanWindow();
  COstrelDlg& window = Window();
  window.Raise();
  wxUIActionSimulator input;
  auto click_with = [&](uint32_t port, int key) {
    wxWindow* button = window.FindWindow(kPortButtonBase + static_cast<int>(port));
    input.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(10, 10));
    Settle(&window);
    // The modifier is held around the click, because the handler must find it down at that moment.
    // It is let go before Settle so that it does not colour the next input.
    input.KeyDown(key);
    input.MouseClick();
    input.KeyUp(key);
    Settle(&window);
  };
  OnNextModal([](wxDialog& list) { list.EndModal(wxID_OK); });
  click_with(1, WXK_SHIFT);
  EXPECT_EQ(modal_captions_, std::vector<std::string>{"Dialog"});  // the port list
  EXPECT_EQ(messages_, std::vector<std::string>{});
  // Shift asks for the list and must not start the port as well.
  EXPECT_TRUE(window.Model().Device(1)->IsIdle());
  click_with(2, WXK_CONTROL);
  // Started: running still, or already at its end.
  EXPECT_FALSE(window.Model().Device(2)->IsIdle());
  EXPECT_TRUE(window.Model().Device(1)->IsIdle());
  // Neither modified click may also open the device menu that a plain click brings up.
  EXPECT_EQ(menus_.size(), 0u);
  window.Model().StopDevice(2);
  EXPECT_TRUE(PumpUntilJoined({2}));
}

// Setting asks for the password in its dialog; the engineer's code opens the setting editor at
// level 2, a cancelled question opens nothing.
TEST_F(CommandTest, SettingOpensThePasswordDialogThenTheEditor) {
  COstrelDlg& window = Window();
  // Kept to show at the end that the cancelled editor left the setting unchanged.
  const int32_t threshold = window.Model().Setting().ECCThreshold;
  OnNextModal([this](wxDialog& password) {
    auto* edit = dynamic_cast<wxTextCtrl*>(password.FindWindow(1097));
    ASSERT_NE(edit, nullptr);
    edit->SetValue("7264");
    // The second callback is armed inside the first and before OK is sent: the editor opens as
    // soon as the password dialog has closed, still within the same Click call, and would
    // otherwise wait with nobody to end it.
    OnNextModal([](wxDialog& editor) { editor.EndModal(wxID_CANCEL); });
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(password.FindWindow(wxID_OK));
    password.ProcessWindowEvent(ok);
  });
  Click(window.FindWindow(kIdSetting));
  ASSERT_EQ(modal_captions_.size(), 2u);
  // The second caption contains the setting file's name, which shows that the editor opened and on
  // which file.
  EXPECT_NE(modal_captions_[1].find("setting.dat"), std::string::npos) << modal_captions_[1];
  EXPECT_EQ(window.Model().Setting().ECCThreshold, threshold);

  // Emptied so that the count of one below proves that the password dialog came up and no editor
  // followed it.
  modal_captions_.clear();
  OnNextModal([](wxDialog& password) { password.EndModal(wxID_CANCEL); });
  PressKey(window, 'S');
  EXPECT_EQ(modal_captions_.size(), 1u);
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

TEST_F(CommandTest, TheButtonsAndBoxesRunTheirCommands) {
  ExpectCreations(1);
  RescanWindow();
  COstrelDlg& window = Window();
  station::port::CMPDevice* busy = window.Model().Device(1);
  ASSERT_NE(busy, nullptr);
  // Marks the device as running without a worker, so Stop has a port to act on while nothing else
  // changes its state. It is set back to idle afterwards, before the hub restart below.
  busy->SetRunning();
  Click(window.FindWindow(kIdStop));
  EXPECT_NE(busy->IsStopRequested(), 0);  // asked only: the port keeps its device
  EXPECT_EQ(window.Model().Device(1), busy);
  busy->SetState(station::port::PortState::kIdle);

  struct Case {
    std::function<void(COstrelDlg&)> act;
    const char* message;
  };
  const Case cases[] = {
      {[](COstrelDlg& w) { Click(w.FindWindow(kIdRestartHub)); }, "Ostrel: Restart Hub Success!!"},
  };
  for (const Case& c : cases) {
    // Each command starts with an empty list, so the comparison also catches a message too many.
    messages_.clear();
    c.act(window);
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
  }

  // AutoMP ticked and unticked by the operator: its timer follows, the value is stored.
  messages_.clear();
  auto* auto_mp = Control<wxCheckBox>(kIdAutoMP);
  for (const bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    // SetValue ticks the box silently; the event that follows carries the same state in its
    // integer, as the toolkit's own would.
    auto_mp->SetValue(ticked);
    wxCommandEvent tick(wxEVT_CHECKBOX, kIdAutoMP);
    tick.SetInt(ticked ? 1 : 0);
    tick.SetEventObject(auto_mp);
    auto_mp->ProcessWindowEvent(tick);
    // Three places must agree after each change: the running timer, the application's stored value
    // and the model's own flag.
    EXPECT_EQ(window.TimerRunning(kTimerAutoMP), ticked);
    EXPECT_EQ(App().Values().AutoMP, ticked ? 1 : 0);
    EXPECT_EQ(window.Model().AutoMPTicked(), ticked);
  }
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

// The real mouse: a right click on the window's background opens its menu; one on a port's
// edit leaves it to the edit.
TEST_F(CommandTest, ARightClickOnTheBackgroundOpensTheWindowsMenu) {
  COstrelDlg& window = Window();
  window.Raise();
  wxUIActionSimulator input;
  // Settling after the move lets the toolkit notice which control the pointer is over before the
  // button goes down.
  auto right_click = [&](const wxPoint& at) {
    input.MouseMove(at);
    Settle(&window);
    input.MouseClick(wxMOUSE_BTN_RIGHT);
    Settle(&window);
  };
  // Three pixels from the window's corner, a spot where no control lies.
  right_click(window.GetScreenPosition() + wxPoint(3, 3));
  EXPECT_EQ(menus_, (std::vector<std::vector<std::string>>{
                        {"About Ostrel...", "Config Hub", "Config. Hub Type", "Erase All"}}));
  menus_.clear();
  right_click(window.FindWindow(kStatusEditBase + 4)->GetScreenRect().GetPosition() +
              wxPoint(20, 20));
  // Closes a menu the edit may have opened for itself, which would otherwise keep hold of later
  // input. The list stays empty because that menu does not come from the window.
  input.Char(WXK_ESCAPE);  // the edit's own menu, if it opened one
  Settle(&window);
  EXPECT_EQ(menus_.size(), 0u);
}

TEST_F(CommandTest, TheWindowsContextMenuOffersTheAboutBoxAndConfigHub) {
  // The libraries of the program folder: one with a version, one without; other files are
  // not listed.
  const auto record = platform::MakeVersionRecord({0x00020003, 0x00040005});
  {
    // The inner block closes the stream, so the record is on disk before the window reads the
    // folder. The bytes ahead of the record mean it has to be searched for and is not at the
    // start.
    std::ofstream library(station_ + "/libalpha.so", std::ios::binary);
    library << "ELF....";
    library.write(reinterpret_cast<const char*>(record.data()), record.size());
  }
  std::ofstream(station_ + "/libbeta.so") << "no version here";
  std::ofstream(station_ + "/notes.txt") << "not a library";
  COstrelDlg& window = Window();
  std::string listed;
  std::string version_line;
  // Queued on the window before the menu opens, this runs inside the dialog's own event loop,
  // reads the dialog and ends it. It must be a std::function declared by name so that it can queue
  // itself again.
  std::function<void()> inspect = [&] {
    for (wxWindow* top : wxTopLevelWindows) {
      auto* about = dynamic_cast<wxDialog*>(top);
      // Passes over the main window, which is a dialog too, and over a dialog that is not modal,
      // on which EndModal may not be called.
      if (about == nullptr || about == &window || !about->IsModal()) continue;
      listed = dynamic_cast<wxTextCtrl*>(about->FindWindow(2020))->GetValue().utf8_string();
      version_line = Label(about->FindWindow(1118));
      Settle(about);
      SaveScreenshot(GrabScreen(about), "main_window_about_box");
      about->EndModal(wxID_OK);
      return;
    }
    // The dialog is not up yet: try again on a later round of the event loop.
    window.CallAfter(inspect);
  };
  window.CallAfter(inspect);
  menu_choice_ = "About Ostrel...";
  wxContextMenuEvent right(wxEVT_CONTEXT_MENU, window.GetId(), wxDefaultPosition);
  right.SetEventObject(&window);
  // Returns after the about box has been ended, so listed and version_line are filled by the time
  // they are compared.
  window.ProcessWindowEvent(right);
  ASSERT_EQ(menus_.size(), 1u);
  EXPECT_EQ(menus_[0], (std::vector<std::string>{"About Ostrel...", "Config Hub",
                                                 "Config. Hub Type", "Erase All"}));
  // The library without a record is still listed, with nothing after "version: ", and the text
  // file is left out.
  EXPECT_EQ(listed, "libalpha.so version: 2.3.4.5\r\nlibbeta.so version: \r\n");
  EXPECT_EQ(version_line, App().GetVersionTitle());

  // Config Hub opens the hub-configuration dialog; OK without a choice still rescans, which
  // creates the drives' devices.
  ExpectCreations(1);
  // Stays -1 if the dialog is never found, and a choice with nothing selected reads as -1 as well,
  // so either case fails the comparison below.
  int config_type = -1;
  // The variable can be given a new body because the first one returned without queueing itself
  // again, so no earlier call is pending.
  inspect = [&] {
    for (wxWindow* top : wxTopLevelWindows) {
      auto* hub = dynamic_cast<wxDialog*>(top);
      if (hub == nullptr || hub == &window || !hub->IsModal()) continue;
      config_type = dynamic_cast<wxChoice*>(hub->FindWindow(1320))->GetSelection();
      hub->EndModal(wxID_OK);
      return;
    }
    window.CallAfter(inspect);
  };
  window.CallAfter(inspect);
  // Set beforehand to a value other than 0, so that the dialog must take its selection from the
  // application and not from a default first entry.
  App().SetConfigHubType(1);
  menu_choice_ = "Config Hub";
  window.ProcessWindowEvent(right);
  EXPECT_EQ(config_type, 1);
  EXPECT_TRUE(window.Model().HubConfigChanged());
  EXPECT_EQ(messages_, std::vector<std::string>{});
  // The hub types of the Configuration menu.
  for (const auto& [item, type] : {std::pair<const char*, uint32_t>{"By Sorting Board2", 3},
                                   {"By Device Order", 1},
                                   {"By Sorting Board", 2},
                                   {"By Hub Order", 0}}) {
    // Each item asks for a type different from the one before it, 3, 1, 2 and then 0, so a choice
    // that did nothing is noticed.
    menu_choice_ = item;
    window.ProcessWindowEvent(right);
    EXPECT_EQ(App().ConfigHubType(), type) << item;
  }
  // "Erase All" is the Set Password dialog's item.
  menu_choice_ = "Erase All";
  OnNextModal([](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); });
  window.ProcessWindowEvent(right);
  EXPECT_EQ(modal_captions_, std::vector<std::string>{"Password set"});
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

// A mouse event, unlike a command event, is not passed up to the parent window, so the click has
// to be caught at the edit itself.
TEST_F(CommandTest, AStatusEditClickMakesItsPortThePopupPort) {
  COstrelDlg& window = Window();
  // One port from each column; the second also shows that a later click replaces the popup port.
  for (uint32_t port : {5u, 12u}) {
    wxWindow* status = window.FindWindow(kStatusEditBase + static_cast<int>(port));
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetId(status->GetId());
    down.SetEventObject(status);
    status->ProcessWindowEvent(down);
    EXPECT_EQ(window.Model().PopupPort(), port);
  }
}

// ---- Timers and threads --------------------------------------------------------------------

using HostTest = WindowStationTest;

TEST_F(HostTest, ATimersTickReachesTheModelWhichKillsTheElapsedTickWithNoPortRunning) {
  COstrelDlg& window = Window();
  // The tick goes through OnTimerTick to the model, which finds no port running and stops the
  // timer through KillTimer. Nothing in the test stops it, so the wait ends only if that whole
  // path works.
  window.SetTimer(kTimerElapsed, 5);
  EXPECT_TRUE(window.TimerRunning(kTimerElapsed));
  EXPECT_TRUE(PumpUntil([&] { return !window.TimerRunning(kTimerElapsed); }));
  // A minute is far longer than the test takes, so no tick can interfere and KillTimer alone
  // accounts for the stopped timer.
  window.SetTimer(kTimerAutoMP, 60000);
  window.KillTimer(kTimerAutoMP);
  EXPECT_FALSE(window.TimerRunning(kTimerAutoMP));
}

// Calls each entry point from another thread and expects RequireMainThread to end the process with
// the method's name in its message. A method that loses its check, or passes a wrong name, fails
// here.
TEST_F(HostTest, AWorkerReachingTheWindowEndsTheProgramNamingTheEntryPoint) {
  struct Case {
    const char* entry_point;
    std::function<void(COstrelDlg&)> call;
  };
  const Case cases[] = {
      {"ShowMessage", [](COstrelDlg& w) { w.ShowMessage("text", "caption"); }},
      {"AskYesNo", [](COstrelDlg& w) { w.AskYesNo("text", "caption"); }},
      {"SetTimer", [](COstrelDlg& w) { w.SetTimer(kTimerElapsed, 100); }},
      {"EnableButton", [](COstrelDlg& w) { w.EnableButton(kButtonStart, false); }},
      {"RedrawPort", [](COstrelDlg& w) { w.RedrawPort(0); }},
      {"ApplyLanguage", [](COstrelDlg& w) { w.ApplyLanguage(); }},
      {"Exit", [](COstrelDlg& w) { w.Exit(); }},
  };
  COstrelDlg& window = Window();
  ::testing::FLAGS_gtest_death_test_style = "fast";
  for (const Case& c : cases) {
    // The call runs in a forked child, so it is the child that dies and this process keeps its
    // window for the next case. In the "fast" style the child goes on from the fork and already
    // has the window, instead of running the test again from its start.
    EXPECT_DEATH(std::thread([&] { c.call(window); }).join(),
                 std::string("COstrelDlg::") + c.entry_point + " called off the main thread");
  }
  // Posting is the one thing a worker may do.
  std::thread([&] { window.Post({DialogEvent::Kind::kResultTextColour, 4, kColourRed}); }).join();
  EXPECT_TRUE(PumpUntil([&] { return ReadPort(window, 4).result_text == kColourRed; }));
}

// ---- Exit ----------------------------------------------------------------------------------

// Holds port 0's worker inside the status call that first shows "Pre-Format" until released.
class WorkerHold {
 public:
  // Uses the fact that Post calls the observer on the posting thread before it queues anything:
  // blocking there stops the worker in the middle of its own status call. The window keeps a
  // pointer to this object from now on, so no event may be posted once the object is gone.
  WorkerHold(COstrelDlg& window, COstrelDlgModel& model) : model_(model) {
    window.SetPostObserver([this](const DialogEvent& event) { OnPost(event); });
  }
  // Gives true once the worker is held. ended_ wakes the wait as well, so a worker that finishes
  // without showing the step fails at once instead of after 60 seconds.
  bool WaitReached() {
    std::unique_lock<std::mutex> held(lock_);
    return wake_.wait_for(held, std::chrono::seconds(60), [&] { return reached_ || ended_; }) &&
           reached_;
  }
  // The flag stays set, so a release that comes before the worker reaches its wait is not lost.
  // notify_all is used because both waits share one condition variable.
  void Release() {
    const std::lock_guard<std::mutex> held(lock_);
    released_ = true;
    wake_.notify_all();
  }
  bool Ended() {
    const std::lock_guard<std::mutex> held(lock_);
    return ended_;
  }

 private:
  void OnPost(const DialogEvent& event) {
    // Events posted by the main thread are let through: blocking it here would leave nobody to
    // call Release.
    if (event.port != 0 || std::this_thread::get_id() == main_) return;
    std::unique_lock<std::mutex> held(lock_);
    // Tested before reached_, since the end of the worker comes after the hold and must still be
    // recorded.
    if (event.kind == DialogEvent::Kind::kWorkerEnded) {
      ended_ = true;
      wake_.notify_all();
      return;
    }
    // Once the worker has been held, its later status calls pass straight through.
    if (event.kind != DialogEvent::Kind::kPortChanged || reached_) return;
    {
      PortSlot& slot = model_.Slot(0);
      // The step text is read under the slot's lock. The block gives that lock back before the
      // wait below; held on to, it would block anyone else who needs the slot while the worker is
      // parked.
      const std::lock_guard<std::mutex> slot_held(slot.lock);
      if (slot.step_text.find("Pre-Format") == std::string::npos) return;
    }
    reached_ = true;
    wake_.notify_all();
    // Waiting gives up lock_, which is what lets Release and Ended in while the worker stands
    // here.
    wake_.wait(held, [&] { return released_; });
  }

  COstrelDlgModel& model_;
  // Taken when the object is built, so a WorkerHold has to be created on the main thread.
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable wake_;
  // The three flags are shared between the worker and the main thread and are read and written
  // under lock_.
  bool reached_ = false;
  bool released_ = false;
  bool ended_ = false;
};

using ExitTest = WindowStationTest;

TEST_F(ExitTest, NoKeepsTheWindowWithTheSerialWrittenYesClosesAfterTheWorkersEnd) {
  ExpectCreations(1);
  RescanWindow();
  COstrelDlg& window = Window();
  station::CProductionSetting setting = window.Model().Setting();
  // The hold waits for a step text with "Pre-Format" in it, so the setting is put in place before
  // the port starts. The serial number is a value to look for in the file later.
  setting.LowLevelFormat = 1;
  setting.SortingOnly = 0;
  setting.Initial_CopyTest = 0;
  setting.serialNumber = "0000000777";
  window.Model().ReplaceSetting(setting);
  // Installed before StartDevice, because the worker could otherwise pass the awaited step with no
  // observer there.
  WorkerHold hold(window, window.Model());
  window.Model().StartDevice(0);
  ASSERT_TRUE(hold.WaitReached());

  // First round: the answer is no. The window must stay open and unscheduled, and the worker must
  // still be there, parked in the hold.
  answer_yes_ = false;
  Click(window.FindWindow(kIdExit));
  EXPECT_EQ(questions_, std::vector<std::string>{
                            "Warning: There are devices still running, are you sure to exit?"});
  EXPECT_FALSE(window.HasEnded());
  EXPECT_TRUE(window.IsShown());
  EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(&window));
  EXPECT_TRUE(window.Model().HasWorker(0));
  // Read back from disk into a fresh object: the serial number is saved even though the exit was
  // refused.
  station::CProductionSetting stored;
  std::string path = App().SettingFilePath();
  ASSERT_EQ(stored.Load(path), 1);
  EXPECT_EQ(stored.serialNumber, "0000000777");

  // Yes: the window's close goes the same way; the worker is let go while the exit waits.
  answer_yes_ = true;
  // Close keeps the main thread busy until the worker has ended, so the release must come from
  // another thread. Whether it runs before or during Close makes no difference, as the flag is
  // kept.
  std::thread release([&] { hold.Release(); });
  ::testing::internal::CaptureStderr();
  window.Close();
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Joined before the checks, and above all before hold goes out of scope, since the thread uses
  // it.
  release.join();
  // One question from the Exit button and one from Close, which shows that both go through the
  // same exit.
  EXPECT_EQ(questions_.size(), 2u);
  // Close has returned and the worker's end was already seen, so the window did wait for it.
  EXPECT_TRUE(hold.Ended());
  EXPECT_EQ(log.find("left running"), std::string::npos) << log;
  EXPECT_TRUE(window_->HasEnded());
  // The window is marked for deletion and not deleted inside Close, which is why window_ can still
  // be read here.
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(window_.get()));
}

}  // namespace
}  // namespace station::ui::window::testing
