/*
 * Drives the real dialogs and the colour label on a live display. Most dialogs are shown without a
 * modal loop, so a test can type, send clicks and look at the result in straight order; the
 * exception is the nested Set Password window, which is answered by a queued callback. Notes and
 * colour choices are caught through injected functions, so no message box or system colour dialog
 * blocks a run. Painted results are checked by counting pixels of a colour in a screen grab.
 * Windows are created on the heap and released with Destroy().
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_store.h"
#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/settings/password_store.h"
#include "station/ui/device_creation.h"
#include "station/ui/window/color_button.h"
#include "station/ui/window/password_dialogs.h"
#include "station/ui/window/small_dialogs.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

using testing::CountPixels;
using testing::SaveScreenshot;
using testing::Settle;

// The notes a dialog shows, caught.
struct Notes {
  // The returned function keeps a pointer to this object, so Notes has to live as long as the
  // dialog may show a note.
  NoteShower Shower() {
    return [this](const DialogNote& note) { texts.push_back(note.text); };
  }
  std::vector<std::string> texts;
};

// Shows a dialog without a modal loop, saves its picture and hands it back.
template <typename Dialog>
void ShowAndShoot(Dialog* dialog, const std::string& name) {
  dialog->Show();
  // The grab is taken from the screen, so the window must be visible there and settled first.
  testing::PumpUntil([dialog] { return dialog->IsShownOnScreen(); });
  Settle(dialog);
  const wxImage image = testing::GrabScreen(dialog);
  EXPECT_GT(image.GetWidth(), 100) << name;
  SaveScreenshot(image, name);
}

// Sends the click to the button, from where the command event travels up to the dialog's handler.
// ProcessEvent returns after the handler has run, so results can be checked on the next line. The
// assertion leaves only this helper, not the calling test.
void PressOk(wxDialog* dialog) {
  wxWindow* ok = dialog->FindWindow(wxID_OK);
  ASSERT_NE(ok, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
  click.SetEventObject(ok);
  ok->GetEventHandler()->ProcessEvent(click);
}

// Points both password stores at a temporary folder, so tests do not touch the user's own. folder_
// must be declared first: the two scoped objects take its path while being built, and they are
// destroyed before it.
class PasswordWindowTest : public ::testing::Test {
 protected:
  PasswordWindowTest() { std::filesystem::create_directories(folder_.path()); }
  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_{folder_.path()};
  platform::ScopedKeyStoreFolder key_store_{folder_.path()};
};

TEST_F(PasswordWindowTest, PasswordDialogRefusesAWrongEntryAndOpensLevelTwo) {
  // Type 0 here and in the dialog below must agree, or the dialog would compare against another
  // store.
  ASSERT_TRUE(PasswordStoreFor(0).Store("eng"));
  Notes notes;
  auto* dialog = new CPasswordDlg(nullptr, 0, UiLanguage::kEnglish, notes.Shower());
  EXPECT_EQ(dialog->GetTitle(), "Password input");
  ASSERT_NE(dialog->FindWindow(kPasswordModifyButton), nullptr);
  EXPECT_EQ(dialog->FindWindow(kPasswordModifyButton)->GetLabel(), "Modify");
  ShowAndShoot(dialog, "password_dialog");

  dialog->PasswordEdit()->SetValue("wrong");
  PressOk(dialog);
  // A refusal shows up in three ways: one note, a window still open and no access level.
  EXPECT_EQ(notes.texts, std::vector<std::string>{"Password error"});
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_EQ(dialog->AccessLevel(), kAccessNone);

  dialog->PasswordEdit()->SetValue("7264");
  PressOk(dialog);
  EXPECT_FALSE(dialog->IsShown());
  // The dialog is not modal, so this code was set by the branch of CloseDialog that hides the
  // window.
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_EQ(dialog->AccessLevel(), kAccessCode);
  dialog->Destroy();
}

TEST_F(PasswordWindowTest, SetPasswordDialogStoresOnlyAMatchingNewPassword) {
  ASSERT_TRUE(PasswordStoreFor(1).Store("old"));
  Notes notes;
  auto* dialog = new CSetPasswordDlg(nullptr, 1, UiLanguage::kSimplifiedChinese, notes.Shower());
  // The title comes from the string table of the chosen language, replacing the English one the
  // constructor starts with.
  EXPECT_EQ(dialog->GetTitle(), wxString::FromUTF8("设置密码"));
  ShowAndShoot(dialog, "set_password_dialog");
  dialog->OldEdit()->SetValue("old");
  dialog->NewEdit()->SetValue("abc");
  // Differs from the new password in the last letter only, while the old password is right, so the
  // mismatch alone causes the refusal.
  dialog->ConfirmEdit()->SetValue("abd");
  PressOk(dialog);
  EXPECT_EQ(notes.texts, std::vector<std::string>{"New Password don't match!"});
  EXPECT_TRUE(dialog->IsShown());
  // Correcting just this field is enough, which also shows that the refused attempt left the other
  // two texts in place.
  dialog->ConfirmEdit()->SetValue("abc");
  PressOk(dialog);
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_EQ(PasswordStoreFor(1).Get().view(), "abc");
  dialog->Destroy();
}

// "Modify" opens Set Password on the store the password dialog was given: a new password set
// there lands in that store (PSType 0 the key store, 1 the file beside the program), not in the
// other one. Both start with the same password, so either store takes the change.
TEST_F(PasswordWindowTest, ModifyOpensSetPasswordOnTheSameStore) {
  for (int32_t ps_type : {0, 1}) {
    SCOPED_TRACE(ps_type);
    // Maps 0 to 1 and 1 to 0.
    const int32_t other = 1 - ps_type;
    // Both stores are reset on each pass, because the first pass leaves "new" in store 0 and the
    // second expects "old" there.
    ASSERT_TRUE(PasswordStoreFor(ps_type).Store("old"));
    ASSERT_TRUE(PasswordStoreFor(other).Store("old"));
    auto* dialog = new CPasswordDlg(nullptr, ps_type, UiLanguage::kEnglish);
    dialog->Show();
    bool seen = false;
    // The click below blocks inside ShowModal, so the answer has to come from the event loop. This
    // function queues itself again until the Set Password window is up; it captures itself by
    // reference and must therefore outlive the queued calls.
    std::function<void()> answer = [&] {
      for (wxWindow* top : wxTopLevelWindows) {
        auto* set = dynamic_cast<CSetPasswordDlg*>(top);
        // Waiting for IsModal() matters: before that, CloseDialog would merely hide the window
        // instead of ending its loop.
        if (set == nullptr || !set->IsModal()) continue;
        seen = true;
        set->OldEdit()->SetValue("old");
        set->NewEdit()->SetValue("new");
        set->ConfirmEdit()->SetValue("new");
        PressOk(set);
        return;
      }
      dialog->CallAfter(answer);
    };
    // Queued before the click, since nothing after the click runs until the nested window has
    // closed.
    dialog->CallAfter(answer);
    wxWindow* modify = dialog->FindWindow(kPasswordModifyButton);
    ASSERT_NE(modify, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, kPasswordModifyButton);
    click.SetEventObject(modify);
    modify->GetEventHandler()->ProcessEvent(click);
    // Separates a window that never opened from a password stored in the wrong place.
    EXPECT_TRUE(seen);
    EXPECT_EQ(PasswordStoreFor(ps_type).Get().view(), "new");
    EXPECT_EQ(PasswordStoreFor(other).Get().view(), "old");
    dialog->Destroy();
  }
}

// A colour chosen for a bin reaches the table only through OK; Cancel drops it, and so does a
// colour dialog left with Cancel.
TEST(SmallDialogsWindow, ACapacityBinColourIsKeptOnOkAndDroppedOnCancel) {
  constexpr int32_t kRed = 0x0000FF;  // stored 0x00BBGGRR
  constexpr int32_t kBlue = 0xFF0000;
  CCapacityBinTable table;
  table.Bins[3].CapacityColorBin = kRed;
  table.A0BinColor = kRed;
  // An empty answer plays the colour dialog's Cancel. presets records the colour each call was
  // opened with, cancelled calls included.
  struct Chooser {
    std::optional<wxColour> answer;
    std::vector<wxColour> presets;
  } chooser;
  // Captures the chooser by reference, so changing the answer between clicks changes what the next
  // click gets.
  const ColourChooser choose = [&chooser](wxWindow*, wxColour* colour) {
    chooser.presets.push_back(*colour);
    if (!chooser.answer) return false;
    *colour = *chooser.answer;
    return true;
  };
  auto click = [](wxDialog* dialog, int id) {
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  };

  // Chosen, then the colour dialog's Cancel on another bin, then OK.
  auto* dialog = new CCapacityBinDlg(nullptr, &table, 1, {}, choose);
  chooser.answer = *wxBLUE;
  click(dialog, kBinColourFirst + 3);
  click(dialog, kBinA0Colour);
  chooser.answer.reset();
  click(dialog, kBinColourFirst + 5);
  // Two choices and one cancelled call: bin index 3, A0, then bin index 5.
  ASSERT_EQ(chooser.presets.size(), 3u);
  EXPECT_EQ(chooser.presets[0], *wxRED) << "the dialog opens on the bin's colour";
  EXPECT_EQ(table.Bins[3].CapacityColorBin, kRed) << "nothing reaches the table before OK";
  ShowAndShoot(dialog, "capacity_bin_dialog_chosen");
  const wxImage swatch = testing::GrabScreen(dialog->FindWindow(kBinColourFirst + 3));
  // The swatch bitmap is 24 x 14 = 336 pixels before scaling, so 100 leaves room for the button's
  // border.
  EXPECT_GT(CountPixels(swatch, wxRect(swatch.GetSize()), *wxBLUE, 30), 100);
  EXPECT_TRUE(dialog->Accept());
  EXPECT_EQ(table.Bins[3].CapacityColorBin, kBlue);
  EXPECT_EQ(table.A0BinColor, kBlue);
  // Index 5 was the cancelled pick, so it keeps the colour the table started with.
  EXPECT_EQ(table.Bins[5].CapacityColorBin, 0);
  dialog->Destroy();

  // Chosen, then the bin dialog's Cancel.
  auto* cancelled = new CCapacityBinDlg(nullptr, &table, 1, {}, choose);
  cancelled->Show();
  // Green differs from the blue now in the table, so a leaked choice would be noticed.
  chooser.answer = *wxGREEN;
  click(cancelled, kBinColourFirst + 3);
  // The dialog binds no handler for Cancel; wxDialog's own one closes it, and Accept is never
  // reached.
  click(cancelled, wxID_CANCEL);
  EXPECT_FALSE(cancelled->IsShown()) << "Cancel closed it";
  EXPECT_EQ(table.Bins[3].CapacityColorBin, kBlue);
  cancelled->Destroy();
}

TEST(SmallDialogsWindow, CapacityBinDialogHidesBinA0AndRefusesTooLargeCapacities) {
  CCapacityBinTable table;
  table.CapacityBinUpGrade = 1;
  // The table counts 2048 units to the megabyte: 1920 * 2048 = 3932160, which the edit shows as
  // "1920".
  table.Bins[0].CapacityBin = 1920 * 2048;
  table.Bins[2].CapacityColorBin = 0x0000FF;  // red, stored 0x00BBGGRR
  Notes notes;
  auto* dialog = new CCapacityBinDlg(nullptr, &table, 0, notes.Shower());
  auto* edit = wxDynamicCast(dialog->FindWindow(kBinEditFirst), wxTextCtrl);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetValue(), "1920");
  ShowAndShoot(dialog, "capacity_bin_dialog");
  EXPECT_FALSE(dialog->FindWindow(kBinA0Label)->IsShown());
  EXPECT_FALSE(dialog->FindWindow(kBinA0Colour)->IsShown());
  // The Upgrade box stays hidden even with the flag set; the flag's survival is checked after OK.
  EXPECT_FALSE(dialog->FindWindow(kBinUpgradeCheck)->IsShown());
  const wxImage swatch = testing::GrabScreen(dialog->FindWindow(kBinColourFirst + 2));
  EXPECT_GT(CountPixels(swatch, wxRect(swatch.GetSize()), *wxRED, 30), 100);

  auto* bin5 = wxDynamicCast(dialog->FindWindow(kBinEditFirst + 4), wxTextCtrl);
  // 2097152 * 2048 is 4294967296, or 2 to the power 32, one more than 32 bits can hold.
  bin5->SetValue("2097152");
  EXPECT_FALSE(dialog->Accept());
  ASSERT_EQ(notes.texts.size(), 1u);
  // rfind with position 0 tests for a prefix. The note counts bins from 1, so index 4 is "Bin 5".
  EXPECT_EQ(notes.texts[0].rfind("Bin 5: ", 0), 0u);
  EXPECT_EQ(table.Bins[4].CapacityBin, 0);
  // A valid text in the same window now goes through: 100 * 2048 = 204800. Bin 1 and the upgrade
  // flag must come back unchanged from their trip through the controls.
  bin5->SetValue("100");
  EXPECT_TRUE(dialog->Accept());
  EXPECT_EQ(table.Bins[4].CapacityBin, 100 * 2048);
  EXPECT_EQ(table.Bins[0].CapacityBin, 1920 * 2048);
  EXPECT_EQ(table.CapacityBinUpGrade, 1);
  dialog->Destroy();

  auto* with_a0 = new CCapacityBinDlg(nullptr, &table, 1, notes.Shower());
  ShowAndShoot(with_a0, "capacity_bin_dialog_a0");
  EXPECT_TRUE(with_a0->FindWindow(kBinA0Label)->IsShown());
  with_a0->Destroy();
}

TEST(SmallDialogsWindow, CopyTestDialogRefusesPercentage1001) {
  CProductionSetting setting;
  setting.CapacityOption = 1;
  // 64 MB in table units, 131072. The last check expects this number again after the percentage is
  // stored.
  setting.CapacitySize = 64 * 2048;
  setting.PatternType = 2;
  Notes notes;
  auto* dialog = new CCopyTestDlg(nullptr, &setting, notes.Shower());
  ShowAndShoot(dialog, "copy_test_dialog");
  auto* pattern = wxDynamicCast(dialog->FindWindow(kCopyTestPatternList), wxChoice);
  EXPECT_EQ(pattern->GetStringSelection(), "Random2");
  auto* percentage = wxDynamicCast(dialog->FindWindow(kCopyTestPercentageEdit), wxTextCtrl);
  // One above the accepted 1000 tested below. It is refused even though the test has not yet
  // selected the Percentage button, and the setting keeps its 0.
  percentage->SetValue("1001");
  EXPECT_FALSE(dialog->Accept());
  EXPECT_EQ(notes.texts.size(), 1u);
  EXPECT_EQ(setting.Percentage, 0);
  percentage->SetValue("1000");
  // Selecting this button is what turns CapacityOption from 1 to 0 on OK.
  wxDynamicCast(dialog->FindWindow(kCopyTestPercentageRadio), wxRadioButton)->SetValue(true);
  EXPECT_TRUE(dialog->Accept());
  EXPECT_EQ(setting.Percentage, 1000);
  EXPECT_EQ(setting.CapacityOption, 0);
  EXPECT_EQ(setting.CapacitySize, 64 * 2048);
  dialog->Destroy();
}

TEST(SmallDialogsWindow, PortListShowsTheMapInItsGrid) {
  // Two channels, two chip enables, IDs of four characters.
  std::vector<uint8_t> map(kIdMapBufferSize, 0);
  // Four IDs of four characters, channel varying fastest: an ID starts at (ce * 2 + channel) * 4.
  // CH1 of CE0 is at 4, "98D7", and CH0 of CE1 at 8, "98DA".
  const char texts[] = "98DE98D798DA98DC";
  // Copies the 16 characters without the terminating zero.
  std::memcpy(map.data(), texts, 16);
  map[kIdMapChannelsByte] = 2;
  map[kIdMapCesByte] = 2;
  map[kIdMapLengthByte] = 4;
  auto* dialog = new CPortListDlg(nullptr, map);
  ShowAndShoot(dialog, "port_list_dialog");
  wxListCtrl* list = dialog->List();
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(0, 0), "CH0");
  EXPECT_EQ(list->GetItemText(0, 1), "98DE");
  EXPECT_EQ(list->GetItemText(1, 1), "98D7");
  EXPECT_EQ(list->GetItemText(0, 2), "98DA");
  EXPECT_EQ(list->GetItemText(1, 2), "98DC");
  // Column 3 is CE2, beyond the two chip enables the map declares, so it stays blank.
  EXPECT_EQ(list->GetItemText(0, 3), "");
  dialog->Destroy();
}

TEST(ColorButtonWindow, PaintsItsColoursAndNotifiesTheParentWithoutOpening) {
  wxFrame* frame = testing::ShowFrame(wxSize(360, 120), "colour label");
  std::vector<std::string> opened;
  // The last argument replaces the opening of a target, so a click is recorded and nothing is
  // launched.
  auto* label = new CColorButton(frame, 1500, "Serial 0001", wxPoint(10, 10), wxSize(300, 40),
                                 LabelAlign::kCenter, [&opened](const std::string& target) {
                                   opened.push_back(target);
                                   return true;
                                 });
  label->SetBkColor(wxColour(0, 0, 200));
  label->SetTextColor(*wxWHITE);
  label->SetFontSize(14);
  label->SetFontBold(true);
  Settle(frame);
  const wxImage image = testing::GrabScreen(label);
  SaveScreenshot(image, "colour_label");
  const wxRect all(image.GetSize());
  // The label covers 300 x 40 = 12000 pixels, so this asks for more than half in the background
  // colour. White needs only a few, as it appears just in the letters.
  EXPECT_GT(CountPixels(image, all, wxColour(0, 0, 200), 10), 6000);
  EXPECT_GT(CountPixels(image, all, *wxWHITE, 40), 30);
  EXPECT_EQ(label->GetFont().GetPointSize(), 14);

  int notified = 0;
  frame->Bind(EVT_COLOR_LABEL_CLICK, [&notified](wxCommandEvent& event) {
    // Filters by the label's ID, so an event from another control would leave the count at 0.
    if (event.GetId() == 1500) notified = event.GetInt();
  });
  // With the second flag true a click only notifies the parent; with it false, further down, the
  // label's text is handed to the opener.
  label->SetLink(true, true);
  label->ClickNow();
  EXPECT_EQ(notified, 0x8200);
  EXPECT_TRUE(opened.empty());
  label->SetLink(true, false);
  label->ClickNow();
  EXPECT_EQ(opened, std::vector<std::string>{"Serial 0001"});

  label->FlashText(true);
  // Ticks by hand rather than waiting for a timer. One tick hides the text, so no white pixel may
  // remain.
  label->FlashTick();
  Settle(frame);
  const wxImage hidden = testing::GrabScreen(label);
  EXPECT_EQ(CountPixels(hidden, wxRect(hidden.GetSize()), *wxWHITE, 40), 0);
  label->FlashText(false);
  frame->Destroy();
}

}  // namespace
}  // namespace station::ui::window
