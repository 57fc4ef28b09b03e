/*
 * Checks how the timing dialog's model turns a setting record into control contents and back. Fill
 * gives the texts and selections, a test may alter them, and Ok parses them and writes to the same
 * record the dialog was built on. Layout and EditEnabled are checked against model titles. Tests
 * name an edit by its control id and look up its position in kTimingHexEdits, which is also its
 * position in controls.hex.
 */
#include "station/ui/setting_editor/timing_model.h"

#include <gtest/gtest.h>

namespace station::ui {
namespace {

using S = station::CProductionSetting;

// An unknown id fails the test but does not stop it: the result is then 0, a valid index, so the
// caller's later checks run against the first edit.
size_t HexIndex(uint32_t id) {
  for (size_t i = 0; i < kTimingHexEditCount; ++i) {
    if (kTimingHexEdits[i].id == id) return i;
  }
  ADD_FAILURE() << id;
  return 0;
}

// Hex fields get consecutive values from 0x21 in table order, so a value that lands in the wrong
// field shows up. They start above zero because Fill replaces a zero in some fields with a
// default, which would break an untouched round trip.
S TimingRecord() {
  S record;
  uint8_t value = 0x21;
  for (const TimingHexEdit& edit : kTimingHexEdits) record.*edit.field = value++;
  record.flashIODriving = 2;
  record.ctrlIODriving = 1;
  record.LDOVoltage = 5;
  record.PWMVoltage = 6;
  record.slewRate = 1;
  record.EnableACTimingSetting = 1;
  return record;
}

TEST(TimingDialog, FillThenOkUntouchedKeepsEveryField) {
  S record = TimingRecord();
  const S before = record;
  CTimingDlg dialog(record, 2, "260EN");
  const TimingControls controls = dialog.Fill();
  EXPECT_EQ(controls.hex[HexIndex(1303)], "21");
  // 0x32 is 0x21 + 17, so this edit is the eighteenth in the table.
  EXPECT_EQ(controls.hex[HexIndex(1299)], "32");
  EXPECT_EQ(controls.lists[kFlashIODriving].selection, 2);
  EXPECT_EQ(controls.lists[kFlashIODriving].items.size(), 5u);
  EXPECT_EQ(controls.lists[kCtrlIODriving].selection, 1);
  EXPECT_EQ(controls.lists[kPWMVoltage].items[6], "High 3");
  ASSERT_TRUE(dialog.Ok(controls, nullptr));
  for (const TimingHexEdit& edit : kTimingHexEdits) {
    EXPECT_EQ(record.*edit.field, before.*edit.field) << edit.caption;
  }
  EXPECT_EQ(record.flashIODriving, 2);
  EXPECT_EQ(record.ctrlIODriving, 1);
  EXPECT_EQ(record.LDOVoltage, 5);
  EXPECT_EQ(record.PWMVoltage, 6);
  EXPECT_EQ(record.slewRate, 1);
  EXPECT_EQ(record.EnableACTimingSetting, 1);
}

// Pressing OK without an edit can change the record: Fill shows a default for a stored zero, and
// Ok then saves the shown text. The last two cases have no such default and stay 00.
TEST(TimingDialog, ZeroAcTimingsShowTheirDefaultsAndSaveThem) {
  const struct {
    uint32_t id;
    const char* shown;
    uint8_t saved;
  } cases[] = {{1283, "FE", 0xFE}, {1274, "0D", 0x0D}, {1275, "0A", 0x0A}, {1276, "3C", 0x3C},
               {1277, "18", 0x18}, {1278, "46", 0x46}, {1302, "32", 0x32}, {1291, "10", 0x10},
               {1293, "00", 0x00}, {1303, "00", 0x00}};
  S record;  // every timing field 0
  CTimingDlg dialog(record, 2, "");
  const TimingControls controls = dialog.Fill();
  ASSERT_TRUE(dialog.Ok(controls, nullptr));
  for (const auto& c : cases) {
    EXPECT_EQ(controls.hex[HexIndex(c.id)], c.shown) << c.id;
    EXPECT_EQ(record.*kTimingHexEdits[HexIndex(c.id)].field, c.saved) << c.id;
  }
}

TEST(TimingDialog, EmptyOrNonHexEntriesStoreZeroAndAboveFfIsRefused) {
  S record = TimingRecord();
  CTimingDlg dialog(record, 2, "");
  TimingControls controls = dialog.Fill();
  controls.hex[HexIndex(1303)] = "";
  controls.hex[HexIndex(1274)] = "xyz";
  controls.hex[HexIndex(1295)] = "7f";
  // A selection of -1 stands for a list with nothing chosen.
  controls.lists[kLDOVoltage].selection = -1;
  ASSERT_TRUE(dialog.Ok(controls, nullptr));
  EXPECT_EQ(record.readStatusCount, 0);
  EXPECT_EQ(record.acTimingtCAD, 0);
  EXPECT_EQ(record.pllN, 0x7F);
  EXPECT_EQ(record.LDOVoltage, 5);  // no selection leaves the field

  // Taken after the successful Ok, so the refused one is compared with the values just stored.
  const S before = record;
  // Hex 100 is 256, one more than a byte field holds.
  controls.hex[HexIndex(1287)] = "100";
  // A valid change next to the bad one: slewRate staying 1 shows that a refused Ok writes nothing,
  // not even the good entries.
  controls.slew_rate = false;
  std::string message;
  EXPECT_FALSE(dialog.Ok(controls, &message));
  EXPECT_NE(message.find("ACTtSPARAM (hex)"), std::string::npos) << message;
  EXPECT_EQ(record.slewRate, before.slewRate);
  EXPECT_EQ(record.acTimingtSPARAM, before.acTimingtSPARAM);
  EXPECT_EQ(record.pllN, before.pllN);
}

TEST(TimingDialog, ModelTitleDecidesListsAndAcTimingBox) {
  const struct {
    const char* title;
    bool ldo_pwm;
    bool ac_box;
    size_t driving_items;
  } cases[] = {{"170", false, true, 256},
               {"270", false, true, 256},
               {"170A", true, true, 5},
               {"260EN", true, false, 5}};
  for (const auto& c : cases) {
    S record;
    record.flashIODriving = 200;
    CTimingDlg dialog(record, 2, c.title);
    const TimingLayout layout = dialog.Layout();
    EXPECT_EQ(layout.ldo_pwm_visible, c.ldo_pwm) << c.title;
    EXPECT_EQ(layout.ac_timing_visible, c.ac_box) << c.title;
    const TimingControls controls = dialog.Fill();
    const TimingDropList& driving = controls.lists[kFlashIODriving];
    // Must stop the test on a mismatch, since items[200] is read below.
    ASSERT_EQ(driving.items.size(), c.driving_items) << c.title;
    // 200 is an item of the long list only; the short one then selects nothing.
    EXPECT_EQ(driving.selection, c.driving_items == 256 ? 200 : -1) << c.title;
    if (c.driving_items == 256) {
      // Item text and index differ by one here, while the selection is the stored value itself.
      EXPECT_EQ(driving.items[200], "199");
    }
    EXPECT_EQ(controls.lists[kCtrlIODriving].items[3], "3 - 16mA") << c.title;
  }
}

TEST(TimingDialog, AcTimingBoxEnablesTheTimingAndPllEdits) {
  S record;
  CTimingDlg shown(record, 2, "170");
  TimingControls controls = shown.Fill();
  for (const bool checked : {false, true}) {
    controls.ac_timing = checked;
    for (size_t i = 0; i < kTimingHexEditCount; ++i) {
      // Edit 1303 is enabled whatever the box says; the others follow it.
      const bool expected = kTimingHexEdits[i].id == 1303 || checked;
      EXPECT_EQ(shown.EditEnabled(controls, i), expected) << kTimingHexEdits[i].caption;
    }
  }
  // Without the box the rule is not applied: every edit stays enabled.
  CTimingDlg hidden(record, 2, "260EN");
  controls.ac_timing = false;
  EXPECT_TRUE(hidden.EditEnabled(controls, HexIndex(1283)));
  EXPECT_TRUE(hidden.EditEnabled(controls, HexIndex(1293)));
}

}  // namespace
}  // namespace station::ui
