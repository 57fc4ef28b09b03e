// The setting-file editor on the virtual display at level 2: values changed on every page and in
// the USB setting and flash timing dialogs, saved, and the file read back into a fresh record.
#include "station/ui/window/setting_editor_window.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/ui/window/advance_panel.h"
#include "station/ui/window/flash_page.h"
#include "station/ui/window/identity_page.h"
#include "station/ui/window/partition_page.h"
#include "station/ui/window/timing_window.h"
#include "station/ui/window/usb_setting_window.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

using testing::SaveScreenshot;
using testing::Settle;

// Stands in for the running station: queries answer from fixed values and paths under the given
// folder, while most setters store what they get in public fields. SetConfigHubType drops its
// argument.
class EditorApplication final : public IApplicationValues {
 public:
  // folder_ ends in a slash because paths are made by plain concatenation: /tmp/x becomes /tmp/x/
  // and then /tmp/x/setting_file/setting.dat.
  explicit EditorApplication(const std::string& folder)
      : folder_(folder + "/"), config_(folder + "/SETTING.SET") {
    values.title = "260EN";
  }
  const station::StationConfigValues& Values() const override { return values; }
  const station::CStationConfig& Config() const override { return config_; }
  std::string ProgramFolder() const override { return folder_; }
  station::UiLanguage Language() const override { return station::UiLanguage::kEnglish; }
  uint32_t ConfigHubType() const override { return 0; }
  void SetConfigHubType(uint32_t) override {}
  int32_t ForceBlock() const override { return 0; }
  std::string SettingFilePath() const override { return folder_ + "setting_file/setting.dat"; }
  std::string VersionTitle() const override { return "Kestrova 260EN Ostrel"; }
  station::port::StationRunInfo VersionRecord() const override { return {}; }
  std::string StationAddress() const override { return "00-11-22-33-44-55"; }
  void SetSettingFilePath(const std::string& path) override { set_path = path; }
  // The comma expression assigns first and then yields true, so this setter and the two after it
  // report success for any value.
  bool SetAutoDetect(int32_t value) override { return (values.AutoDetect = value, true); }
  bool SetAutoMP(int32_t value) override { return (values.AutoMP = value, true); }
  bool SetResetConfigHub(int32_t value) override { return (values.ResetConfigHub = value, true); }
  std::string set_path;

  station::StationConfigValues values;

 private:
  std::string folder_;
  station::CStationConfig config_;
};

// ChangeValue sends no wxEVT_TEXT, unlike SetValue, so the new text counts only if the dialog
// reads its edit on OK. A failed ASSERT leaves this helper alone, not the calling test.
void SetText(wxWindow* dialog, int id, const char* text) {
  auto* edit = wxDynamicCast(dialog->FindWindow(id), wxTextCtrl);
  ASSERT_NE(edit, nullptr) << id;
  edit->ChangeValue(text);
}

// The event goes to the window's own handler, where the dialogs bind their buttons, and is handled
// before ProcessEvent returns. Callers can therefore check the outcome on the next line.
void Press(wxWindow* window, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(window->FindWindow(id));
  window->GetEventHandler()->ProcessEvent(event);
}

// Settling comes first so that the grab shows the finished window. The lower bounds of 200 pixels
// catch a window that was never laid out.
void Picture(wxWindow* window, const std::string& name) {
  Settle(window);
  const wxImage image = testing::GrabScreen(window);
  ASSERT_TRUE(image.IsOk()) << name;
  EXPECT_GE(image.GetWidth(), 200) << name;
  EXPECT_GE(image.GetHeight(), 200) << name;
  SaveScreenshot(image, name);
}

class SettingEditorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist before Save writes setting.dat into it.
    std::filesystem::create_directories(folder_.File("setting_file"));
    station::CProductionSetting initial;
    initial.SNStart = "1000";
    std::string path = app_.SettingFilePath();
    ASSERT_EQ(initial.Save(path), 1);
    // The record in memory starts equal to the file, so later differences come from the editor.
    record_ = initial;
  }

  // Runs the USB and timing dialogs shown, changes them as an operator would and presses OK.
  int RunSubDialog(wxDialog& dialog) {
    // Show returns at once, whereas ShowModal would wait in its own event loop for an operator.
    // The dialog thus has to set its return code without being modal, as that code is returned
    // below.
    dialog.Show();
    if (dynamic_cast<UsbSettingWindow*>(&dialog) != nullptr) {
      // 600 mA does not fit the field: refused with a message, the dialog stays.
      SetText(&dialog, kUsb20PowerEdit, "600");
      Press(&dialog, wxID_OK);
      EXPECT_TRUE(dialog.IsShown());
      EXPECT_EQ(notes_.size(), 1u);
      // The expected refusal is removed, because the test later requires that saving left no
      // notes.
      notes_.clear();
      SetText(&dialog, kUsb20PowerEdit, "400");
      SetText(&dialog, 1195, "7C");  // USB PHY III
      Picture(&dialog, "setting_editor_usb");
    } else if (dynamic_cast<TimingWindow*>(&dialog) != nullptr) {
      SetText(&dialog, 1283, "EE");  // tSREG
      Picture(&dialog, "setting_editor_timing");
    } else {
      // The copy-test dialog: cancelled.
      ++other_dialogs_;
      // No button is pressed: the runner's result is what the caller compares with wxID_OK, so
      // this value alone means cancelled.
      return wxID_CANCEL;
    }
    Press(&dialog, wxID_OK);
    return dialog.GetReturnCode();
  }

  // The order of these members matters: program_folder_ and app_ are built from the path of
  // folder_, and destruction in reverse keeps the folder until both are gone.
  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_folder_{folder_.path()};
  EditorApplication app_{folder_.path()};
  station::CProductionSetting record_;
  std::vector<std::string> notes_;
  bool dqs_written_ = false;
  int other_dialogs_ = 0;
};

TEST_F(SettingEditorWindowTest, EditsEveryPageSavesAndTheFileGivesTheValuesBack) {
  SettingEditorServices services;
  services.app = &app_;
  // The comma makes the lambda store the flag and return true, that is, report a successful write.
  services.set_check_dqs = [this](bool flag) { return dqs_written_ = flag, true; };
  services.read_serial_counter = [] { return std::string("000077"); };
  services.parts = [](const std::string&) { return std::vector<std::string>{"PN-X-ECD7"}; };
  services.note = [this](const std::string& text, const std::string&) { notes_.push_back(text); };
  // Every sub-dialog the editor opens comes through here, so none can block the test waiting for
  // input.
  services.runner = [this](wxDialog& dialog) { return RunSubDialog(dialog); };
  auto* editor = new SettingEditorWindow(nullptr, &record_, 2, services);
  editor->Show();
  ASSERT_EQ(editor->Tabs()->GetPageCount(), 4u);

  // The pages are edited through their models, and ShowModel then brings the widgets into line, so
  // both hold the new values before the save and in the pictures.
  editor->IdentityPanel()->Model().Controls().product = "Smoke Stick";
  editor->IdentityPanel()->Model().Controls().vid = "abcd";
  editor->IdentityPanel()->ShowModel();
  editor->FlashPanel()->Model().Controls().fix_size_mb = "1920";
  editor->FlashPanel()->ShowModel();
  editor->PartitionPanel()->Model().Controls().first.label = "SMOKE";
  editor->PartitionPanel()->ShowModel();
  AdvancePanel* advance = editor->AdvancePagePanel();
  // SetValue raises no event, so these two boxes reach the saved results only if the page reads
  // them itself.
  wxDynamicCast(advance->FindWindow(kAdvanceDieInterleaveBox), wxCheckBox)->SetValue(true);
  wxDynamicCast(advance->FindWindow(kAdvanceCheckDqsBox), wxCheckBox)->SetValue(true);
  // Copy Test checked, its dialog cancelled: the box is unchecked again.
  auto* copy_test = wxDynamicCast(advance->FindWindow(kAdvanceCopyTestBox), wxCheckBox);
  copy_test->SetValue(true);
  // The click is built by hand because SetValue sent none. SetInt(1) is what the handler sees as
  // the checked state.
  wxCommandEvent click(wxEVT_CHECKBOX, kAdvanceCopyTestBox);
  click.SetEventObject(copy_test);
  click.SetInt(1);
  copy_test->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(other_dialogs_, 1);
  EXPECT_FALSE(copy_test->GetValue());
  // Each press runs its whole dialog through RunSubDialog before returning, so both sets of
  // changes are in place before the save.
  Press(advance, kAdvanceUsbSettingButton);
  Press(advance, kAdvanceOtherSettingButton);

  const char* names[] = {"setting_editor_customer", "setting_editor_memory",
                         "setting_editor_partition", "setting_editor_advance"};
  for (size_t tab = 0; tab < 4; ++tab) {
    // Only the selected page is visible, so each tab is brought forward before its picture. The
    // names follow the tab order.
    editor->Tabs()->SetSelection(tab);
    Picture(editor, names[tab]);
  }
  Press(editor, kEditorSaveButton);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(notes_.empty()) << notes_.front();
  EXPECT_TRUE(editor->Model().Committed());
  EXPECT_FALSE(editor->IsShown());
  // Saving hides the window but does not delete it, and it has no parent to do so.
  editor->Destroy();

  station::CProductionSetting fresh;
  std::string path = app_.SettingFilePath();
  ASSERT_EQ(fresh.Load(path), 1);
  EXPECT_EQ(fresh.Product, "Smoke Stick");
  // The VID was entered as abcd, so this also checks the change to upper case.
  EXPECT_EQ(fresh.InitVID, "ABCD");
  // Megabytes are stored times 2048: 1920 becomes 3932160.
  EXPECT_EQ(fresh.CapacityFixSize, 1920 * 2048);
  EXPECT_EQ(fresh.PartitionSetting.LabelName, "SMOKE");
  EXPECT_EQ(fresh.DieInterleave, 1);
  EXPECT_EQ(fresh.Initial_CopyTest, 0);
  // Power is kept in units of 2 mA, as in the USB 2.0 descriptor, where it is one byte: 400 gives
  // 200, while the refused 600 would give 300, above 255.
  EXPECT_EQ(fresh.usb20MaxPower, 200);
  EXPECT_EQ(fresh.usbPHYIII, 0x7C);
  EXPECT_EQ(fresh.acTimingtSREG, 0xEE);
  // This value comes from the read_serial_counter service, whereas SNStart below was set before
  // the editor opened and must survive the save unchanged.
  EXPECT_EQ(fresh.serialNumber, "000077");
  EXPECT_EQ(fresh.SNStart, "1000");
  EXPECT_TRUE(dqs_written_);
  // The save must update the caller's record as well as the file.
  EXPECT_EQ(record_.Product, "Smoke Stick");
}

// A "170" station: the USB dialog hides the PHY rows, the timing dialog shows "AC Timing", whose
// box enables the timing edits.
TEST(CompactModelDialogs, HideThePhyRowsAndShowTheAcTimingBox) {
  // One default record serves both dialogs; the title passed with it is what marks the station as
  // a 170.
  station::CProductionSetting record;
  auto* usb = new UsbSettingWindow(nullptr, record, 2, "170");
  usb->Show();
  EXPECT_TRUE(usb->FindWindow(kUsb20PowerEdit)->IsShown());
  EXPECT_FALSE(usb->FindWindow(1196)->IsShown());  // PHY Param 1 Addr.
  EXPECT_FALSE(usb->FindWindow(kUsbSlewRateEdit)->IsShown());
  EXPECT_FALSE(usb->FindWindow(kUsbSleepBox)->IsShown());
  Picture(usb, "setting_editor_usb_170");
  usb->Destroy();

  auto* timing = new TimingWindow(nullptr, record, 2, "170");
  timing->Show();
  auto* box = wxDynamicCast(timing->FindWindow(kTimingAcTimingBox), wxCheckBox);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsShown());
  // One edit is disabled and another enabled while the box is clear, so the rule works on single
  // edits and not on the whole grid.
  EXPECT_FALSE(timing->FindWindow(1283)->IsEnabled());
  EXPECT_TRUE(timing->FindWindow(1303)->IsEnabled());
  box->SetValue(true);
  wxCommandEvent click(wxEVT_CHECKBOX, kTimingAcTimingBox);
  click.SetEventObject(box);
  click.SetInt(1);
  // Command events travel from a control up to its parents, so an event sent to the box reaches
  // the handler TimingWindow bound on itself.
  box->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(timing->FindWindow(1283)->IsEnabled());
  EXPECT_FALSE(timing->FindWindow(1263)->IsShown());  // LDO
  Picture(timing, "setting_editor_timing_170");
  timing->Destroy();
}

}  // namespace
}  // namespace station::ui::window
