#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "station/settings/production_setting.h"

// The USB setting dialog (USB power and PHY parameters of the produced drive), apart from any
// window: what it shows, which rows a controller model hides, and what OK stores.
namespace station::ui {

// The power fields hold the descriptor's units: 2 mA for USB 2.0, 8 mA for USB 3.0, in 8 bits.
inline constexpr uint32_t kUsb20MaxPowerMa = 511;
inline constexpr uint32_t kUsb30MaxPowerMa = 2047;

// One hex edit of the dialog and its 8-bit field.
struct UsbHexEdit {
  uint32_t id;
  const char* caption;
  uint8_t station::CProductionSetting::*field;
};
// In the order OK reads them.
inline constexpr size_t kUsbHexEditCount = 14;
extern const std::array<UsbHexEdit, kUsbHexEditCount> kUsbHexEdits;

struct UsbSettingControls {
  bool power_isolation = false;                   // 1186
  bool u1u2 = false;                              // 1187
  bool compliant_mode = false;                    // 1188
  bool sleep_mode = false;                        // 1189
  std::string usb20_power;                        // 1190, milliamperes
  std::string usb30_power;                        // 1191, milliamperes
  std::array<std::string, kUsbHexEditCount> hex;  // kUsbHexEdits' order
  std::string slew_rate;                          // 1207, shown only
};

// Which controls a controller model shows.
struct UsbSettingLayout {
  bool phy_rows_visible = true;  // the five parameter rows and the slew rate
  bool sleep_mode_visible = true;
  bool power_isolation_visible = true;
};

class CUsbSettingDlg {
 public:
  // `title`: SETTING.SET's controller model text.
  CUsbSettingDlg(station::CProductionSetting& record, int32_t level, std::string title);

  // The controls as opening fills them from the record.
  UsbSettingControls Fill() const;
  UsbSettingLayout Layout() const;

  // OK: every entry checked first; a refused entry leaves the record untouched, puts the message
  // naming its field into *message and returns false (the dialog stays open). A hex entry that is
  // not a hexadecimal number leaves its field as it was.
  bool Ok(const UsbSettingControls& controls, std::string* message);

 private:
  station::CProductionSetting& record_;
  int32_t level_;
  std::string title_;
};

}  // namespace station::ui
