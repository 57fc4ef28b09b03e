/*
 * Tests the setting editor's dialog model with a fake host, fake pages and real files in a
 * temporary folder. The dialog edits a working copy of the caller's record: pages write into the
 * copy, the copy goes to the file, and only then is it committed to the record. The tests follow
 * that path through Save, Save As and Load, and break it at different points to see that record,
 * file, current path and serial counter stay as they were. Pages must be set before saving or
 * loading, and filled before their controls are edited.
 */
#include "station/ui/setting_editor/setting_file_dlg_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "saved_keys.h"
#include "station/ui/setting_editor/advance_page_model.h"
#include "station/ui/setting_editor/flash_page_model.h"
#include "station/ui/setting_editor/identity_page_model.h"
#include "station/ui/setting_editor/partition_page_model.h"
#include "station/ui/setting_editor/setting_page_adapter.h"
#include "station/ui/setting_editor/timing_model.h"
#include "station/ui/setting_editor/usb_setting_model.h"

namespace station::ui {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace setting_file_dlg_model_test {
namespace {

namespace fs = std::filesystem;
using S = station::CProductionSetting;

// Plays the station around the editor. The tests set its answers beforehand and read back the
// path, the counter and the messages the dialog left in it.
class FakeEditorHost final : public ISettingEditorHost {
 public:
  std::string SettingFilePath() const override { return current_path; }
  void SetSettingFilePath(const std::string& path) override {
    current_path = path;
    // Counts the calls because an unchanged path alone would not show that the dialog had set the
    // same path again.
    ++path_writes;
  }
  std::string Title() const override { return title; }
  int32_t VendorIndex() const override { return 0; }
  std::string ReadSerialCounter() override { return counter; }
  void SetSerialCounter(const std::string& value) override { counter = value; }
  void ShowMessage(const std::string& text, const std::string&) override {
    messages.push_back(text);
  }
  bool AskSavePath(std::string* path) override {
    // An empty answer plays the Cancel button: the path is left untouched and false is returned.
    if (save_answer.empty()) return false;
    *path = save_answer;
    return true;
  }
  bool AskLoadPath(std::string* path) override {
    if (load_answer.empty()) return false;
    *path = load_answer;
    return true;
  }

  std::string current_path;
  int path_writes = 0;
  std::string title = "260EN";
  std::string counter = "SN0001";
  std::vector<std::string> messages;
  std::string save_answer;
  std::string load_answer;
};

// A page whose controls are one function over the record.
class FakePage final : public ISettingPage {
 public:
  void Fill() override { ++fills; }
  bool Apply() override {
    ++applies;
    // The edit runs before the refusal is returned, so a refusing page has already changed the
    // working copy, which is the harder case for the dialog to handle.
    if (apply) apply();
    return !refuse;
  }
  std::function<void()> apply;
  bool refuse = false;
  int fills = 0;
  int applies = 0;
};

// Holds the DQS flag, which lives in the host and not in the record. Its sub-dialogs report
// success without changing anything, and the folder picker acts as cancelled.
class FakeAdvanceHost final : public IAdvancePageHost {
 public:
  bool CheckDQS() const override { return dqs; }
  bool SetCheckDQS(bool flag) override {
    dqs = flag;
    ++dqs_writes;
    return true;
  }
  bool RunCopyTestDialog(S&) override { return true; }
  bool RunUsbSettingDialog(S&, int32_t) override { return true; }
  bool RunTimingDialog(S&, int32_t) override { return true; }
  bool PickFolder(const std::string&, const std::string&, std::string*) override { return false; }
  bool dqs = false;
  int dqs_writes = 0;
};

std::string ReadWhole(const std::string& path) {
  // Binary mode keeps the line endings as stored, so two reads can be compared byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a program folder with a saved setting_file/setting.dat in it. The host's current
// path points to that file, and it is also the default file a load can fall back to.
class SettingEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.File("setting_file"));
    host_.current_path = folder_.File("setting_file/setting.dat");
    record_.SNStart = "1000";
    std::string path = host_.current_path;
    // A temporary copy is saved, so nothing Save might do to its object can reach record_.
    ASSERT_EQ(S(record_).Save(path), 1);
  }
  SettingPages Pages() { return {&identity_, &flash_, &partition_, &advance_}; }

  platform::testing::TempFolder folder_;
  // Must stay below folder_: its initializer needs the folder's path, and members are destroyed in
  // reverse order, so the program folder is released before the temporary folder goes.
  platform::ScopedProgramFolder program_folder_{folder_.path()};
  FakeEditorHost host_;
  S record_;
  FakePage identity_, flash_, partition_, advance_;
};

// Level 2 is the one with a fourth tab, and level 0 the one that cannot save. Loading is open to
// every level tried here.
TEST_F(SettingEditorTest, TabsAndButtonsFollowTheAccessLevel) {
  const struct {
    int32_t level;
    size_t tabs;
    bool save;
  } cases[] = {{0, 3, false}, {1, 3, true}, {2, 4, true}, {3, 3, true}};
  for (const auto& c : cases) {
    CSettingFileDlg dialog(&record_, c.level, host_);
    EXPECT_EQ(dialog.TabStringIds().size(), c.tabs) << c.level;
    EXPECT_EQ(dialog.TabStringIds()[0], kStrCustomerInfoSetting);
    EXPECT_EQ(dialog.SaveEnabled(), c.save) << c.level;
    EXPECT_TRUE(dialog.LoadEnabled());
    EXPECT_EQ(dialog.Caption(), host_.current_path);
  }
  // Level 0 saves nothing, whatever the pages hold.
  CSettingFileDlg read_only(&record_, 0, host_);
  read_only.SetPages(Pages());
  host_.save_answer = folder_.File("other.dat");
  EXPECT_FALSE(read_only.Save());
  EXPECT_FALSE(read_only.SaveAs());
  // partition_ is the page to watch because it is applied first: a count of 0 shows that both
  // saves stopped before asking any page.
  EXPECT_EQ(partition_.applies, 0);
  EXPECT_FALSE(fs::exists(host_.save_answer));
}

// The editor's Save with every page and both sub-dialogs changing values, then the file loaded
// into a fresh record.
TEST_F(SettingEditorTest, SaveThenLoadIntoAFreshRecordGivesEveryFieldBack) {
  record_.SortingMode = 0x11;
  record_.CapacitySetting = 2;
  CSettingFileDlg dialog(&record_, 2, host_);
  // The pages and sub-dialogs below all write into this one copy owned by the dialog, so the
  // dialog has to be declared before them and outlive them.
  S& working = dialog.Working();
  std::vector<std::string> refusals;
  auto refused = [&refusals](const PageRefusal& refusal) { refusals.push_back(refusal.message); };
  const CStringTable english(UiLanguage::kEnglish);
  CIdentityPageModel identity("00-11-22-33-44-55");
  CFlashPageModel flash(english, 2, 0,
                        [](const std::string&) { return std::vector<std::string>{"PN-X-ECD7"}; });
  CPartitionPageModel partition;
  FakeAdvanceHost advance_host;
  CFunctionSettingPage advance(working, 2, advance_host);
  // Each adapter ties a page model to the working copy and gives the dialog a plain yes or no,
  // while the text of a refusal goes to the callback.
  ModelSettingPage identity_page(identity, working, refused);
  ModelSettingPage flash_page(flash, working, refused);
  ModelSettingPage partition_page(partition, working, refused);
  ModelSettingPage advance_page(advance, working, refused);
  dialog.SetPages({&identity_page, &flash_page, &partition_page, &advance_page});
  // Filling has to come before the edits, since it sets the controls from the record and would
  // overwrite them.
  dialog.FillPages();

  identity.Controls().vid = "abcd";
  identity.Controls().product = "Stick";
  flash.Controls().fix_size_mb = "1920";
  partition.Controls().second.label = "DATA";
  partition.Controls().first.label = "MAIN";
  advance.Controls().die_interleave = true;
  advance.Controls().check_dqs = true;
  advance.Controls().scramble = false;
  CUsbSettingDlg usb(working, 2, "260EN");
  UsbSettingControls usb_controls = usb.Fill();
  usb_controls.usb20_power = "400";
  usb_controls.hex[3] = "7C";
  // Ok writes into the working copy at once, so the sub-dialogs' values are already there when
  // Save applies the pages.
  ASSERT_TRUE(usb.Ok(usb_controls, nullptr));
  CTimingDlg timing(working, 2, "260EN");
  TimingControls timing_controls = timing.Fill();
  timing_controls.hex[10] = "EE";  // tSREG
  timing_controls.lists[kLDOVoltage].selection = 4;
  ASSERT_TRUE(timing.Ok(timing_controls, nullptr));
  // Set just before Save to show that the counter is read from the host while saving and ends up
  // in serialNumber.
  host_.counter = "SN0042";

  ASSERT_TRUE(dialog.Save()) << (refusals.empty() ? "" : refusals[0]);
  EXPECT_TRUE(dialog.Committed());
  // The flag takes its own way to the host, and one save must write it once.
  EXPECT_EQ(advance_host.dqs_writes, 1);
  EXPECT_TRUE(advance_host.dqs);

  S fresh;
  std::string path = host_.current_path;
  ASSERT_EQ(fresh.Load(path), 1);
  EXPECT_EQ(fresh.InitVID, "ABCD");
  EXPECT_EQ(fresh.Product, "Stick");
  // The control's 1920 is stored multiplied by 2048, as 3932160.
  EXPECT_EQ(fresh.CapacityFixSize, 1920 * 2048);
  EXPECT_EQ(fresh.PartitionSetting.LabelName2, "DATA");
  EXPECT_EQ(fresh.DieInterleave, 1);
  EXPECT_EQ(fresh.EnableScramble, 0);
  // The power is stored as half of what the control shows: 400 becomes 200.
  EXPECT_EQ(fresh.usb20MaxPower, 200);
  EXPECT_EQ(fresh.usbPHYIII, 0x7C);
  EXPECT_EQ(fresh.acTimingtSREG, 0xEE);
  EXPECT_EQ(fresh.acTimingtCAD, 0x0D);  // shown as its default, saved as shown
  EXPECT_EQ(fresh.LDOVoltage, 4);
  EXPECT_EQ(fresh.serialNumber, "SN0042");
  EXPECT_EQ(fresh.SNStart, "1000");
  // Every key: the committed record and the fresh one store the same values.
  EXPECT_TRUE(testing::ChangedKeys(record_, fresh).empty());
  EXPECT_EQ(record_.InitVID, "ABCD");
  EXPECT_EQ(record_.serialNumber, "SN0042");
}

// Lets each page refuse in turn. With the last page refusing, the others have already changed the
// working copy, so only the missing commit protects the record.
TEST_F(SettingEditorTest, ARefusalAnywhereKeepsTheRecordAndTheFile) {
  const std::string before_file = ReadWhole(host_.current_path);
  for (FakePage* refusing : {&partition_, &flash_, &identity_, &advance_}) {
    // New pages for each round drop the old edit functions, which refer to the working copy of a
    // dialog that no longer exists, and set the counters back to 0.
    identity_ = flash_ = partition_ = advance_ = FakePage();
    CSettingFileDlg dialog(&record_, 2, host_);
    S& working = dialog.Working();
    for (FakePage* page : {&partition_, &flash_, &identity_, &advance_}) {
      page->apply = [&working] { working.Product = "CHANGED"; };
    }
    refusing->refuse = true;
    dialog.SetPages(Pages());
    EXPECT_FALSE(dialog.Save());
    host_.save_answer = folder_.File("as.dat");
    EXPECT_FALSE(dialog.SaveAs());
    EXPECT_FALSE(dialog.Committed());
    EXPECT_EQ(record_.Product, "");
    EXPECT_EQ(ReadWhole(host_.current_path), before_file);
    EXPECT_FALSE(fs::exists(host_.save_answer));
    // Save As must not move the current path to the chosen file before the pages have accepted.
    EXPECT_EQ(host_.path_writes, 0);
  }
}

// The same page contents are refused by Save and accepted by Save As, because only Save applies
// the 170 rule.
TEST_F(SettingEditorTest, TwoPublicPartitionsOnA170AreRefusedBySaveOnly) {
  host_.title = "170";
  CSettingFileDlg dialog(&record_, 1, host_);
  S& working = dialog.Working();
  partition_.apply = [&working] {
    working.PartitionSetting.MediaType = 1;
    working.PartitionSetting.bEnableSecondPatition = 1;
    working.PartitionSetting.bWriteProtect2 = 0;
  };
  dialog.SetPages(Pages());
  EXPECT_FALSE(dialog.Save());
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0], "170 not support two public!");
  // The rule is checked directly after the partition page, so the flash page is not even asked.
  EXPECT_EQ(flash_.applies, 0);
  EXPECT_EQ(record_.PartitionSetting.bEnableSecondPatition, 0);

  host_.save_answer = folder_.File("setting_file/two.dat");
  // The same dialog goes on after the refusal. Save As now commits the values, and the new file
  // becomes the current path and the caption.
  ASSERT_TRUE(dialog.SaveAs());
  EXPECT_EQ(record_.PartitionSetting.bEnableSecondPatition, 1);
  EXPECT_EQ(host_.current_path, host_.save_answer);
  EXPECT_EQ(dialog.Caption(), host_.save_answer);
  EXPECT_TRUE(fs::exists(host_.save_answer));
}

// The pages accept and the write fails, because the folder in the path does not exist. The new
// level 3 stays in the working copy, and the one message names the path.
TEST_F(SettingEditorTest, AnUnwritableFileIsReportedAndNothingIsCommitted) {
  host_.current_path = folder_.File("no_such_folder/setting.dat");
  CSettingFileDlg dialog(&record_, 1, host_);
  S& working = dialog.Working();
  flash_.apply = [&working] { working.SortingLevel = 3; };
  dialog.SetPages(Pages());
  EXPECT_FALSE(dialog.Save());
  EXPECT_FALSE(dialog.Committed());
  EXPECT_EQ(record_.SortingLevel, 0);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find("no_such_folder/setting.dat"), std::string::npos);
}

TEST_F(SettingEditorTest, ASettingFileSavedWithoutItsStationConfigCopyIsCommittedAndToldSo) {
  // The program folder is a plain file: SETTING.SET cannot be written beside it.
  std::ofstream(folder_.File("plain")) << "x";
  platform::ScopedProgramFolder unwritable(folder_.File("plain"));
  CSettingFileDlg dialog(&record_, 1, host_);
  S& working = dialog.Working();
  flash_.apply = [&working] { working.SortingLevel = 3; };
  dialog.SetPages(Pages());
  // The setting file decides the result: once it is written, Save succeeds and commits. The failed
  // second file is only reported, in a message that says which of the two was written.
  EXPECT_TRUE(dialog.Save());
  EXPECT_TRUE(dialog.Committed());
  EXPECT_EQ(record_.SortingLevel, 3);
  EXPECT_NE(ReadWhole(host_.current_path).find("SortingLevel=3"), std::string::npos);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find("The setting file was written: " + host_.current_path),
            std::string::npos)
      << host_.messages[0];
  EXPECT_NE(host_.messages[0].find("SETTING.SET could not be written"), std::string::npos)
      << host_.messages[0];
}

// Editing the working copy has no effect on the caller's record until a save or load commits it.
TEST_F(SettingEditorTest, ExitWithoutSaveLeavesTheRecord) {
  CSettingFileDlg dialog(&record_, 2, host_);
  dialog.Working().Product = "EDITED";
  dialog.Working().usb20MaxPower = 9;
  EXPECT_FALSE(dialog.Committed());
  EXPECT_EQ(record_.Product, "");
  EXPECT_EQ(record_.usb20MaxPower, 0);
}

TEST_F(SettingEditorTest, LoadCommitsTheFileItReadAndRefillsEveryPage) {
  S other;
  other.Product = "LOADED";
  other.serialNumber = "SN0900";
  std::string other_path = folder_.File("setting_file/other.dat");
  ASSERT_EQ(other.Save(other_path), 1);

  CSettingFileDlg dialog(&record_, 2, host_);
  dialog.SetPages(Pages());
  // An edit that was not saved must vanish on loading: the file's empty manufacturer replaces it,
  // in the record too.
  dialog.Working().Manufacturer = "UNSAVED";
  host_.load_answer = other_path;
  ASSERT_TRUE(dialog.Load());
  EXPECT_TRUE(dialog.Committed());
  EXPECT_EQ(record_.Product, "LOADED");
  EXPECT_EQ(record_.Manufacturer, "");
  // Loading moves the serial number the opposite way to saving, from the file into the host's
  // counter.
  EXPECT_EQ(host_.counter, "SN0900");
  EXPECT_EQ(host_.current_path, other_path);
  EXPECT_EQ(dialog.Caption(), other_path);
  // SetPages fills nothing by itself, so the single fill of each page comes from the load.
  for (FakePage* page : {&identity_, &flash_, &partition_, &advance_}) EXPECT_EQ(page->fills, 1);

  // A missing file reads the default file, and the default file becomes current.
  host_.load_answer = folder_.File("setting_file/missing.dat");
  ASSERT_TRUE(dialog.Load());
  EXPECT_EQ(host_.current_path, folder_.File("setting_file/setting.dat"));
  // The default file is the one written in SetUp, whose product is empty, so "LOADED" disappearing
  // shows that its contents were really read.
  EXPECT_EQ(record_.Product, "");
}

TEST_F(SettingEditorTest, AFailedLoadChangesNothing) {
  // Removes the default file as well. Otherwise the load of the missing file would fall back to it
  // and succeed.
  fs::remove(host_.current_path);
  CSettingFileDlg dialog(&record_, 2, host_);
  dialog.SetPages(Pages());
  dialog.Working().Product = "EDITED";
  host_.load_answer = folder_.File("gone.dat");
  const std::string before_path = host_.current_path;
  EXPECT_FALSE(dialog.Load());
  EXPECT_FALSE(dialog.Committed());
  // The working copy keeps its unsaved edit, so the user can go on after the failure. That means
  // the file must not be read straight into it.
  EXPECT_EQ(dialog.Working().Product, "EDITED");
  EXPECT_EQ(host_.current_path, before_path);
  EXPECT_EQ(host_.counter, "SN0001");
  EXPECT_EQ(identity_.fills, 0);
  EXPECT_EQ(host_.messages.size(), 1u);
  // Cancel in the file dialog asks nothing further.
  host_.load_answer.clear();
  EXPECT_FALSE(dialog.Load());
  // Still the one message from the failed load above: cancelling adds none.
  EXPECT_EQ(host_.messages.size(), 1u);
}

}  // namespace
}  // namespace setting_file_dlg_model_test
}  // namespace station::ui
