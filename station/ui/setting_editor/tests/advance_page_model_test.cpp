/*
 * Tests the advanced settings page against a fake host that records the calls it gets and answers
 * as each test tells it to. The tests fill the page from a record, change its controls or click
 * its buttons, then apply and look at the record and the host. Together they pin which values live
 * in the record, which one belongs to the station, and what a cancelled dialog leaves alone.
 */
#include "station/ui/setting_editor/advance_page_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace station::ui {
namespace {

using S = station::CProductionSetting;

// The flags ending in _ok choose between an accepted and a cancelled dialog; the other members
// keep what the page passed in.
class FakeAdvanceHost final : public IAdvancePageHost {
 public:
  bool CheckDQS() const override { return check_dqs; }
  // The write is only logged and check_dqs stays as it was, so a test can tell what the page read
  // from what it wrote.
  bool SetCheckDQS(bool flag) override {
    written.push_back(flag);
    return true;
  }
  bool RunCopyTestDialog(S& record) override {
    ++copy_test_opened;
    if (copy_test_ok) record.Percentage = 55;
    return copy_test_ok;
  }
  bool RunUsbSettingDialog(S& record, int32_t level) override {
    usb_record = &record;
    usb_level = level;
    return true;
  }
  bool RunTimingDialog(S& record, int32_t level) override {
    timing_record = &record;
    timing_level = level;
    return true;
  }
  bool PickFolder(const std::string& title, const std::string& start,
                  std::string* folder) override {
    picked_title = title;
    picked_start = start;
    // A cancelled pick leaves the output string untouched, so the page has to go by the return
    // value.
    if (!folder_ok) return false;
    *folder = "/media/preload";
    return true;
  }

  bool check_dqs = true;
  std::vector<bool> written;
  int copy_test_opened = 0;
  bool copy_test_ok = false;
  S* usb_record = nullptr;
  S* timing_record = nullptr;
  // Both levels start at -1, which differs from the 2 the tests pass, so a call that never came
  // fails the comparison.
  int32_t usb_level = -1;
  int32_t timing_level = -1;
  bool folder_ok = true;
  std::string picked_title;
  std::string picked_start;
};

// Each check box against its field: fill shows it, apply writes it, both ways.
TEST(AdvancePage, EachBoxFillsAndAppliesItsField) {
  struct Case {
    const char* name;
    int32_t S::*field;
    bool AdvancePageControls::*box;
  } cases[] = {
      {"SortingOnly", &S::SortingOnly, &AdvancePageControls::sorting_only},
      {"Initial_Format", &S::Initial_Format, &AdvancePageControls::format},
      {"EnableScramble", &S::EnableScramble, &AdvancePageControls::scramble},
      {"CheckEraseFail", &S::CheckEraseFail, &AdvancePageControls::check_erase_fail},
      {"Initial_CopyTest", &S::Initial_CopyTest, &AdvancePageControls::copy_test},
      {"DDRFlash", &S::DDRFlash, &AdvancePageControls::ddr_flash},
      {"DieInterleave", &S::DieInterleave, &AdvancePageControls::die_interleave},
      {"CacheReadEnable", &S::CacheReadEnable, &AdvancePageControls::cache_read},
      {"CacheProgramEnable", &S::CacheProgramEnable, &AdvancePageControls::cache_program},
  };
  for (const Case& c : cases) {
    FakeAdvanceHost host;
    S record;
    // One field is 1 and the others are 0, so a box wired to the wrong field fails here, whatever
    // the defaults of the record are.
    for (const Case& other : cases) record.*other.field = 0;
    record.*c.field = 1;
    CFunctionSettingPage page(record, 2, host);
    page.Fill();
    for (const Case& other : cases) {
      EXPECT_EQ(page.Controls().*other.box, other.field == c.field) << c.name << other.name;
    }
    // Applying without an edit must keep the 1; the second Apply, after the box is cleared, must
    // write the 0.
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ(record.*c.field, 1) << c.name;
    page.Controls().*c.box = false;
    page.Apply();
    EXPECT_EQ(record.*c.field, 0) << c.name;
  }
}

TEST(AdvancePage, CheckDqsComesFromTheStationAndIsWrittenOnApply) {
  FakeAdvanceHost host;
  host.check_dqs = true;
  S record;
  // A stored value of 7 still ticks the box, and Apply writes it back as plain 1.
  record.bPreLoad = 7;
  record.szPreLoadPath = "/srv/files";
  CFunctionSettingPage page(record, 2, host);
  page.Fill();
  EXPECT_TRUE(page.Controls().check_dqs);
  EXPECT_TRUE(page.Controls().pre_load);
  EXPECT_TRUE(page.PreLoadPathEnabled());
  // Filling the page must not write to the station; the flag goes out on Apply, once.
  EXPECT_TRUE(host.written.empty());
  page.Controls().check_dqs = false;
  page.Apply();
  EXPECT_EQ(host.written, std::vector<bool>{false});
  EXPECT_EQ(record.bPreLoad, 1);
  EXPECT_EQ(record.szPreLoadPath, "/srv/files");
}

TEST(AdvancePage, CopyTestOpensItsDialogOnlyWhenChecked) {
  // A cancelled dialog (first row) clears the box again. In the last row the dialog would succeed,
  // but clearing the box must not open it.
  const struct {
    bool checked;
    bool dialog_ok;
    int opened;
    bool stays_checked;
  } cases[] = {{true, false, 1, false}, {true, true, 1, true}, {false, true, 0, false}};
  for (const auto& c : cases) {
    FakeAdvanceHost host;
    host.copy_test_ok = c.dialog_ok;
    S record;
    // The record starts opposite to the click, so the final state has to come from the click and
    // not from Fill.
    record.Initial_CopyTest = c.checked ? 0 : 1;
    CFunctionSettingPage page(record, 2, host);
    page.Fill();
    page.OnCopyTestClicked(c.checked);
    EXPECT_EQ(host.copy_test_opened, c.opened);
    EXPECT_EQ(page.Controls().copy_test, c.stays_checked);
    page.Apply();
    EXPECT_EQ(record.Initial_CopyTest, c.stays_checked ? 1 : 0);
  }
}

TEST(AdvancePage, ButtonsOpenTheSubDialogsOnTheSameRecordAndLevel) {
  FakeAdvanceHost host;
  S record;
  CFunctionSettingPage page(record, 2, host);
  page.OnUsbSetting();
  page.OnOtherSetting();
  // Comparing addresses shows that the sub-dialogs get the page's own record and not a copy, so
  // what they change is in the record the page applies to.
  EXPECT_EQ(host.usb_record, &record);
  EXPECT_EQ(host.timing_record, &record);
  EXPECT_EQ(host.usb_level, 2);
  EXPECT_EQ(host.timing_level, 2);

  page.Fill();
  page.Controls().pre_load_path = "/start";
  page.OnPreLoadBrowse();
  EXPECT_EQ(host.picked_title, "Select Directory");
  EXPECT_EQ(host.picked_start, "/start");
  EXPECT_EQ(page.Controls().pre_load_path, "/media/preload");
  // After a cancelled pick the path already typed must survive.
  host.folder_ok = false;
  page.Controls().pre_load_path = "/kept";
  page.OnPreLoadBrowse();
  EXPECT_EQ(page.Controls().pre_load_path, "/kept");
}

}  // namespace
}  // namespace station::ui
