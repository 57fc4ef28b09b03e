// The three setting pages on the virtual display: filled from a record, driven through their
// controls, applied back, and pictured.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "page_records.h"
#include "saved_keys.h"
#include "station/ui/window/flash_page.h"
#include "station/ui/window/identity_page.h"
#include "station/ui/window/partition_page.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

using station::ui::testing::ChangedKeys;
using station::ui::testing::FakeParts;
using window::testing::GrabScreen;
using window::testing::SaveScreenshot;
using window::testing::Settle;
using window::testing::ShowFrame;

// At namespace scope the table outlives every page that is given it.
const CStringTable kEnglish(UiLanguage::kEnglish);

// A frame with a notebook of the three pages, the way the editor lays them out.
class SettingPages : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = ShowFrame(wxSize(760, 640), "setting pages");
    notebook_ = new wxNotebook(frame_, 1119);
    identity_ = new CIdentityPage(notebook_, kEnglish, "00-11-22-33-44-55");
    flash_ = new CFlashPage(notebook_, kEnglish, 2, 0, FakeParts());
    partition_ = new CPartitionPage(notebook_, kEnglish);
    notebook_->AddPage(identity_, "Customer info setting");
    notebook_->AddPage(flash_, "Memory setting");
    notebook_->AddPage(partition_, "Partition");
    // Replaces the message box, which would wait for an operator. It keeps only the latest
    // message, for the tests to inspect.
    const RefusalShower record_refusal = [this](wxWindow*, const PageRefusal& refusal) {
      refused_ = refusal.message;
    };
    identity_->SetRefusalShower(record_refusal);
    flash_->SetRefusalShower(record_refusal);
    partition_->SetRefusalShower(record_refusal);
    frame_->Layout();
    record_ = station::ui::testing::FullRecord();
    // Serial type 6 checks the MAC-increase radio and shows the address edit, which the first test
    // relies on.
    record_.SNType = 6;
    record_.PartitionSetting.MediaType = kMediaFix;
    partition_->Refresh(record_);
    flash_->Fill(record_);
    identity_->Fill(record_);
  }
  // Destroying the frame also destroys the notebook and its pages, so they are not deleted one by
  // one.
  void TearDown() override { frame_->Destroy(); }

  template <typename T>
  T* Control(wxWindow* page, int id) {
    auto* control = dynamic_cast<T*>(page->FindWindow(id));
    // ASSERT_NE cannot be used here, because it returns without a value and so needs a void
    // function. A missing id and a control of another type both give null.
    EXPECT_NE(control, nullptr) << id;
    return control;
  }

  // Changes a check box as a click would.
  void Click(wxWindow* page, int id, bool checked) {
    auto* box = Control<wxCheckBox>(page, id);
    // SetValue changes the box silently, so the event is built and sent by hand to make the page's
    // rules run. The state goes into SetInt, where handlers look for it.
    box->SetValue(checked);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(box);
    event.SetInt(checked ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
  }
  void ClickRadio(wxWindow* page, int id) {
    auto* radio = Control<wxRadioButton>(page, id);
    // The radio is set before the event is sent, so its group has already cleared the other
    // buttons when the page's handler runs.
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->GetEventHandler()->ProcessEvent(event);
  }
  void Choose(wxWindow* page, int id, int selection) {
    auto* choice = Control<wxChoice>(page, id);
    // As with the boxes, selecting by code sends no event. The index is set on both the control
    // and the event, so a handler may read either.
    choice->SetSelection(selection);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(selection);
    choice->GetEventHandler()->ProcessEvent(event);
  }

  void Picture(int tab, const std::string& name) {
    // A page that is not selected is not on screen, and the grab would show another one.
    notebook_->SetSelection(static_cast<size_t>(tab));
    Settle(frame_);
    const wxImage image = GrabScreen(frame_);
    ASSERT_TRUE(image.IsOk());
    EXPECT_GE(image.GetWidth(), 700);
    SaveScreenshot(image, name);
  }

  wxFrame* frame_ = nullptr;
  wxNotebook* notebook_ = nullptr;
  CIdentityPage* identity_ = nullptr;
  CFlashPage* flash_ = nullptr;
  CPartitionPage* partition_ = nullptr;
  CProductionSetting record_;
  std::string refused_;
};

TEST_F(SettingPages, UntouchedControlsGiveTheRecordBack) {
  EXPECT_EQ(Control<wxTextCtrl>(flash_, IDC_FL_FIX_SIZE)->GetValue(), "1920");
  // The item text joins two record keys: part number AB-CD and flash ID 98DE.
  EXPECT_EQ(Control<wxChoice>(flash_, IDC_FL_PART)->GetStringSelection(), "AB-CD-98DE");
  EXPECT_EQ(Control<wxChoice>(flash_, IDC_FL_SORTING_MODE)->GetStringSelection(), "Sector");
  EXPECT_TRUE(Control<wxRadioButton>(identity_, IDC_ID_RADIO_MAC_INCREASE)->GetValue());
  EXPECT_TRUE(Control<wxTextCtrl>(identity_, IDC_ID_ADDRESS)->IsShown());
  EXPECT_EQ(Control<wxChoice>(partition_, IDC_PT_LED_IDLE)->GetStringSelection(), "Slow");
  EXPECT_EQ(Control<wxStaticText>(partition_, IDC_PT_PERCENT)->GetLabel(), "40%");
  // All three pages apply to one copy, so the comparison also catches a page that overwrites what
  // another one owns.
  CProductionSetting applied = record_;
  ASSERT_TRUE(partition_->Apply(applied));
  ASSERT_TRUE(flash_->Apply(applied));
  ASSERT_TRUE(identity_->Apply(applied));
  // An empty result means that filling and applying lose nothing, for example through unit
  // conversion of the size.
  EXPECT_TRUE(ChangedKeys(record_, applied).empty());
  EXPECT_EQ(applied.MacMode, 1);
  Picture(0, "setting_page_identity");
  Picture(1, "setting_page_memory");
  Picture(2, "setting_page_partition");
}

TEST_F(SettingPages, ControlsDriveTheRulesAndReachTheRecord) {
  // A serial type without a radio checks none of the single radios.
  CProductionSetting user_define = record_;
  // Only the serial type differs from record_, so refilling the page adds no other change to the
  // final comparison.
  user_define.SNType = 3;
  identity_->Fill(user_define);
  for (int id : {IDC_ID_RADIO_NO_SN, IDC_ID_RADIO_RANDOM, IDC_ID_RADIO_FIXED, IDC_ID_RADIO_INCREASE,
                 IDC_ID_RADIO_MAC_INCREASE}) {
    EXPECT_FALSE(Control<wxRadioButton>(identity_, id)->GetValue()) << id;
  }
  // The click starts from a group with no visible button checked, and must still enable the serial
  // edit and hide the address.
  ClickRadio(identity_, IDC_ID_RADIO_FIXED);
  EXPECT_FALSE(Control<wxRadioButton>(identity_, IDC_ID_RADIO_MAC_INCREASE)->GetValue());
  EXPECT_TRUE(Control<wxTextCtrl>(identity_, IDC_ID_USER_DEFINE_SN)->IsEnabled());
  EXPECT_FALSE(Control<wxTextCtrl>(identity_, IDC_ID_ADDRESS)->IsShown());
  // The lower-case entry is expected back as BEEF. ChangeValue sends no event, so Apply has to
  // read the edit itself.
  Control<wxTextCtrl>(identity_, IDC_ID_VID)->ChangeValue("beef");

  // Scan type to high level: the ECC lists go grey and the level list is the format level's.
  Choose(flash_, IDC_FL_SCAN_TYPE, 0);
  EXPECT_FALSE(Control<wxChoice>(flash_, IDC_FL_ECC)->IsEnabled());
  EXPECT_EQ(Control<wxChoice>(flash_, IDC_FL_SORTING_LEVEL)->GetCount(), 4u);
  // One choice changes two keys, the part number to EF12 and the flash ID to 2C88.
  Choose(flash_, IDC_FL_PART, 1);
  // In the record this is 4096 * 2048 = 8388608.
  Control<wxTextCtrl>(flash_, IDC_FL_FIX_SIZE)->ChangeValue("4096");

  ClickRadio(partition_, IDC_PT_ENCRYPTION);
  EXPECT_TRUE(Control<wxTextCtrl>(partition_, IDC_PT_PASSWORD)->IsShown());
  EXPECT_FALSE(Control<wxTextCtrl>(partition_, IDC_PT_IMAGE_PATH)->IsShown());
  Control<wxTextCtrl>(partition_, IDC_PT_PASSWORD)->ChangeValue("pw");
  // Clearing the second partition must grey the slider, since there is nothing left to divide.
  Click(partition_, IDC_PT_SECOND_PARTITION, false);
  EXPECT_FALSE(Control<wxWindow>(partition_, IDC_PT_SLIDER)->IsEnabled());

  CProductionSetting applied = record_;
  ASSERT_TRUE(partition_->Apply(applied));
  ASSERT_TRUE(flash_->Apply(applied));
  ASSERT_TRUE(identity_->Apply(applied));
  // The whole map is compared, so an unexpected change fails the test just as a missing one does.
  // The old serial type is 6, not 3, because the pages apply to a copy of record_.
  const std::map<std::string, std::string> expected{
      {"SNType", "6 -> 4"},
      {"InitVID", "ABCD -> BEEF"},
      {"LowLevelFormat", "1 -> 0"},
      {"forcedFlashPartNumber", "AB-CD -> EF12"},
      {"forcedFlashID", "98DE -> 2C88"},
      {"CapacityFixSize", "3932160 -> 8388608"},
      {"MediaType", "1 -> 2"},
      {"Password", "secret -> pw"},
      {"bEnableSecondPatition", "1 -> 0"},
  };
  EXPECT_EQ(ChangedKeys(record_, applied), expected);
  Picture(0, "setting_page_identity_fixed");
  Picture(2, "setting_page_partition_encryption");
}

TEST_F(SettingPages, RefusalShownAndRecordKept) {
  // 2097152 * 2048 is 4294967296, or 2 to the power 32, one more than 32 unsigned bits can hold.
  Control<wxTextCtrl>(flash_, IDC_FL_FIX_SIZE)->ChangeValue("2097152");
  CProductionSetting applied = record_;
  EXPECT_FALSE(flash_->Apply(applied));
  // The message reaches refused_ through the shower set in SetUp and must name the offending
  // field.
  EXPECT_NE(refused_.find("Fix Capacity"), std::string::npos) << refused_;
  // A refused apply must leave the target as it was, with no key half written.
  EXPECT_TRUE(ChangedKeys(record_, applied).empty());
}

TEST_F(SettingPages, BinRadioOpensTheBinDialog) {
  int opened = 0;
  // The opener only counts, so no dialog appears. It refers to a local variable and is valid only
  // while this test body runs.
  flash_->SetBinDialogOpener([&opened] { ++opened; });
  // Checked before the click as well, so the disabled state below is known to come from the radio.
  EXPECT_TRUE(Control<wxTextCtrl>(flash_, IDC_FL_FIX_SIZE)->IsEnabled());
  ClickRadio(flash_, IDC_FL_CAPACITY_BIN);
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(Control<wxTextCtrl>(flash_, IDC_FL_FIX_SIZE)->IsEnabled());
  // The bin and fixed-size radios exclude each other, so choosing one must clear the other.
  EXPECT_FALSE(Control<wxRadioButton>(flash_, IDC_FL_CAPACITY_FIX)->GetValue());
  CProductionSetting applied = record_;
  ASSERT_TRUE(flash_->Apply(applied));
  // The value 1 stands for the bin choice in the record.
  EXPECT_EQ(applied.CapacitySetting, 1);
}

TEST(SettingPagesLanguage, CaptionsFollowTheStationLanguage) {
  wxFrame* frame = ShowFrame(wxSize(400, 300), "language");
  const CStringTable chinese(UiLanguage::kSimplifiedChinese);
  // The pages sit directly on the frame here; captions are set at construction, so no record has
  // to be filled in.
  auto* identity = new CIdentityPage(frame, chinese, "");
  auto* partition = new CPartitionPage(frame, chinese);
  // The label is converted to UTF-8 bytes for the comparison, so this source file must stay in
  // UTF-8.
  EXPECT_EQ(identity->FindWindow(IDC_ID_GROUP_SERIAL)->GetLabel().utf8_string(), "序列号设置");
  EXPECT_EQ(partition->FindWindow(IDC_PT_COPY_FILE)->GetLabel().utf8_string(), "复制文件");
  frame->Destroy();
}

}  // namespace
}  // namespace station::ui::window
