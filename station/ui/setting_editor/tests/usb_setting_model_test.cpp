/*
 * Checks the USB settings dialog's model: Fill turns a record into texts and check boxes, and Ok
 * validates them and writes them back to that record. Power is shown in milliamperes but stored in
 * units of 2 mA for USB 2.0 and 8 mA for USB 3.0, so the tests cover both scaling and range. A
 * refused Ok has to leave the record as it was and name the faulty entry. Layout is checked
 * against model titles.
 */
#include "station/ui/setting_editor/usb_setting_model.h"

#include <gtest/gtest.h>

namespace station::ui {
namespace {

using S = station::CProductionSetting;

// A record whose USB fields all differ, so a field written from the wrong edit shows.
S UsbRecord() {
  S record;
  record.PowerIsolation = 1;
  record.U1U2 = 0;
  record.CompliantMode = 1;
  record.SleepMode = 0;
  record.usb20MaxPower = 250;
  record.usb30MaxPower = 112;
  uint8_t value = 0x11;
  for (const UsbHexEdit& edit : kUsbHexEdits) record.*edit.field = value++;
  return record;
}

TEST(UsbSettingDialog, FillShowsMilliamperesAndHexAndOkUntouchedKeepsEveryField) {
  S record = UsbRecord();
  const S before = record;
  CUsbSettingDlg dialog(record, 2, "260EN");
  const UsbSettingControls controls = dialog.Fill();
  // 250 units of 2 mA make 500, and 112 units of 8 mA make 896.
  EXPECT_EQ(controls.usb20_power, "500");
  EXPECT_EQ(controls.usb30_power, "896");
  EXPECT_TRUE(controls.power_isolation);
  EXPECT_FALSE(controls.u1u2);
  EXPECT_TRUE(controls.compliant_mode);
  EXPECT_EQ(controls.hex[0], "11");     // USB 3.0 Control
  EXPECT_EQ(controls.hex[5], "16");     // Param 1 Data
  // Param 5 Data is at index 13, and 0x11 + 13 is 0x1E.
  EXPECT_EQ(controls.slew_rate, "1E");  // shows Param 5 Data
  std::string message;
  ASSERT_TRUE(dialog.Ok(controls, &message)) << message;
  for (const UsbHexEdit& edit : kUsbHexEdits) {
    EXPECT_EQ(record.*edit.field, before.*edit.field) << edit.caption;
  }
  EXPECT_EQ(record.usb20MaxPower, 250);
  EXPECT_EQ(record.usb30MaxPower, 112);
  EXPECT_EQ(record.PowerIsolation, 1);
  EXPECT_EQ(record.CompliantMode, 1);
}

// The division drops the remainder: 501 / 2 gives 250, and 7 / 8 gives 0. 2047 is the largest USB
// 3.0 entry that fits, as 2047 / 8 is 255. Spaces around a number are accepted.
TEST(UsbSettingDialog, EntriesStoreInDescriptorUnits) {
  struct Case {
    const char* usb20;
    const char* usb30;
    uint8_t stored20;
    uint8_t stored30;
  } cases[] = {{"501", "2047", 250, 255}, {"0", "7", 0, 0}, {" 100 ", "800", 50, 100}};
  for (const Case& c : cases) {
    S record = UsbRecord();
    CUsbSettingDlg dialog(record, 2, "");
    UsbSettingControls controls = dialog.Fill();
    controls.usb20_power = c.usb20;
    controls.usb30_power = c.usb30;
    ASSERT_TRUE(dialog.Ok(controls, nullptr)) << c.usb20;
    EXPECT_EQ(record.usb20MaxPower, c.stored20) << c.usb20;
    EXPECT_EQ(record.usb30MaxPower, c.stored30) << c.usb30;
  }
}

// An empty or non-hex text is no error here and leaves the stored value alone, unlike in the
// timing dialog, where it stores zero.
TEST(UsbSettingDialog, HexEntriesStoreAndAnUnparsableOneKeepsItsField) {
  S record = UsbRecord();
  CUsbSettingDlg dialog(record, 2, "");
  UsbSettingControls controls = dialog.Fill();
  controls.hex[0] = "a5";
  controls.hex[1] = "zz";
  controls.hex[2] = "";
  controls.hex[13] = "0";
  controls.u1u2 = true;
  ASSERT_TRUE(dialog.Ok(controls, nullptr));
  EXPECT_EQ(record.usb30Control, 0xA5);
  EXPECT_EQ(record.usbPHYI, 0x12);   // kept
  EXPECT_EQ(record.usbPHYII, 0x13);  // kept
  EXPECT_EQ(record.phyParam5Data, 0x00);
  EXPECT_EQ(record.U1U2, 1);
}

TEST(UsbSettingDialog, RefusesWhatAFieldCannotHoldAndKeepsTheRecord) {
  struct Case {
    const char* usb20;
    const char* usb30;
    size_t hex_index;
    const char* hex;
    const char* names;
  } cases[] = {
      {"512", "0", 0, "00", "USB 2.0 Max Power"},
      {"600", "0", 0, "00", "USB 2.0 Max Power"},
      {"-2", "0", 0, "00", "USB 2.0 Max Power"},
      {"abc", "0", 0, "00", "USB 2.0 Max Power"},
      {"", "0", 0, "00", "USB 2.0 Max Power"},
      {"0", "2048", 0, "00", "USB 3.0 Max Power"},
      {"0", "12mA", 0, "00", "USB 3.0 Max Power"},
      {"0", "0", 0, "100", "USB 3.0 Control (hex)"},
      {"0", "0", 7, "1FF", "USB PHY Param 2 Data (hex)"},
  };
  for (const Case& c : cases) {
    S record = UsbRecord();
    CUsbSettingDlg dialog(record, 2, "");
    UsbSettingControls controls = dialog.Fill();
    controls.usb20_power = c.usb20;
    controls.usb30_power = c.usb30;
    controls.hex[c.hex_index] = c.hex;
    // A valid change in each case; SleepMode staying 0 shows that nothing is stored before all
    // entries have passed. The power and hex checks below work the same way, as the entries differ
    // from the stored 250 and 0x11.
    controls.sleep_mode = true;
    std::string message;
    EXPECT_FALSE(dialog.Ok(controls, &message)) << c.names;
    EXPECT_NE(message.find(c.names), std::string::npos) << message;
    EXPECT_EQ(record.usb20MaxPower, 250) << c.names;
    EXPECT_EQ(record.SleepMode, 0) << c.names;
    EXPECT_EQ(record.usb30Control, 0x11) << c.names;
  }
}

// The title has to match as a whole: "1701" begins with "170" yet shows everything, as does an
// empty title.
TEST(UsbSettingDialog, CompactModelsHideThePhyRowsSleepAndIsolation) {
  const struct {
    const char* title;
    bool shown;
  } cases[] = {{"170", false}, {"270", false}, {"260EN", true}, {"1701", true}, {"", true}};
  for (const auto& c : cases) {
    S record;
    const UsbSettingLayout layout = CUsbSettingDlg(record, 2, c.title).Layout();
    EXPECT_EQ(layout.phy_rows_visible, c.shown) << c.title;
    EXPECT_EQ(layout.sleep_mode_visible, c.shown) << c.title;
    EXPECT_EQ(layout.power_isolation_visible, c.shown) << c.title;
  }
}

}  // namespace
}  // namespace station::ui
