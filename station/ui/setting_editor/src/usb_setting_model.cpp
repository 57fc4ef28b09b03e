/*
 * Edits the USB part of a production setting: four switches, two power limits and a table of hex
 * bytes. Fill turns the record into controls, with the power limits in milliamperes although the
 * record holds them in coarser units. Ok checks the powers first and then the hex entries, stops
 * at the first refusal, and writes to the record only when nothing was refused.
 */
#include "station/ui/setting_editor/usb_setting_model.h"

#include <optional>

#include "compact_model.h"
#include "station/ui/dialogs/entry_parse.h"

namespace station::ui {

using S = station::CProductionSetting;

// A row's position is its index in controls.hex, in Fill and in Ok alike, so rows can be moved
// only together with whatever else indexes that array.
const std::array<UsbHexEdit, kUsbHexEditCount> kUsbHexEdits = {{
    {1192, "USB 3.0 Control (hex)", &S::usb30Control},
    {1193, "USB PHY I (hex)", &S::usbPHYI},
    {1194, "USB PHY II (hex)", &S::usbPHYII},
    {1195, "USB PHY III (hex)", &S::usbPHYIII},
    {1196, "USB PHY Param 1 Addr. (hex)", &S::phyParam1Addr},
    {1206, "USB PHY Param 1 Data (hex)", &S::phyParam1Data},
    {1197, "USB PHY Param 2 Addr. (hex)", &S::phyParam2Addr},
    {1205, "USB PHY Param 2 Data (hex)", &S::phyParam2Data},
    {1198, "USB PHY Param 3 Addr. (hex)", &S::phyParam3Addr},
    {1204, "USB PHY Param 3 Data (hex)", &S::phyParam3Data},
    {1199, "USB PHY Param 4 Addr. (hex)", &S::phyParam4Addr},
    {1202, "USB PHY Param 4 Data (hex)", &S::phyParam4Data},
    {1200, "USB PHY Param 5 Addr. (hex)", &S::phyParam5Addr},
    {1201, "USB PHY Param 5 Data (hex)", &S::phyParam5Data},
}};

namespace {

constexpr const char* kUsb20Caption = "USB 2.0 Max Power";
constexpr const char* kUsb30Caption = "USB 3.0 Max Power";
// USB 2.0 power is stored in units of 2 mA and USB 3.0 power in units of 8 mA: 500 mA becomes 250
// in the first, 896 mA becomes 112 in the second.
constexpr uint32_t kUsb20UnitShift = 1;
constexpr uint32_t kUsb30UnitShift = 3;

// The shift rounds down, so 900 mA at USB 3.0 is stored as 112 and shown as 896 next time. Text
// that is not a number is refused like one out of range. The message pointer is written without a
// check and must not be null.
std::optional<uint8_t> PowerUnits(const std::string& entry, const char* caption, uint32_t max_ma,
                                  uint32_t shift, std::string* message) {
  const ParsedEntry parsed = ParseDecimalEntry(entry, max_ma);
  if (parsed.status != EntryStatus::kOk) {
    *message = DecimalRangeRefusal(caption, max_ma, "mA");
    return std::nullopt;
  }
  return static_cast<uint8_t>(parsed.value >> shift);
}

}  // namespace

CUsbSettingDlg::CUsbSettingDlg(station::CProductionSetting& record, int32_t level,
                               std::string title)
    : record_(record), level_(level), title_(std::move(title)) {}

UsbSettingControls CUsbSettingDlg::Fill() const {
  UsbSettingControls controls;
  controls.power_isolation = record_.PowerIsolation != 0;
  controls.u1u2 = record_.U1U2 != 0;
  controls.compliant_mode = record_.CompliantMode != 0;
  controls.sleep_mode = record_.SleepMode != 0;
  controls.usb20_power = std::to_string(uint32_t{record_.usb20MaxPower} << kUsb20UnitShift);
  controls.usb30_power = std::to_string(uint32_t{record_.usb30MaxPower} << kUsb30UnitShift);
  for (size_t i = 0; i < kUsbHexEditCount; ++i) {
    controls.hex[i] = HexByteText(record_.*kUsbHexEdits[i].field);
  }
  controls.slew_rate = HexByteText(record_.phyParam5Data);
  return controls;
}

UsbSettingLayout CUsbSettingDlg::Layout() const {
  const bool shown = !IsCompactModel(title_);
  return {shown, shown, shown};
}

bool CUsbSettingDlg::Ok(const UsbSettingControls& controls, std::string* message) {
  std::string refusal;
  const auto usb20 =
      PowerUnits(controls.usb20_power, kUsb20Caption, kUsb20MaxPowerMa, kUsb20UnitShift, &refusal);
  // The second power is parsed only once the first is accepted, so the message names the first bad
  // entry.
  const auto usb30 = usb20 ? PowerUnits(controls.usb30_power, kUsb30Caption, kUsb30MaxPowerMa,
                                        kUsb30UnitShift, &refusal)
                           : std::nullopt;
  std::array<ParsedEntry, kUsbHexEditCount> hex{};
  for (size_t i = 0; usb30 && refusal.empty() && i < kUsbHexEditCount; ++i) {
    hex[i] = ParseHexEntry(controls.hex[i], 0xFF);
    if (hex[i].status == EntryStatus::kOutOfRange)
      refusal = HexByteRefusal(kUsbHexEdits[i].caption);
  }
  // An empty refusal also means that both powers hold a value, since PowerUnits sets the message
  // whenever it returns nothing. The dereferences below rely on that.
  if (!refusal.empty()) {
    if (message != nullptr) *message = refusal;
    return false;
  }
  record_.PowerIsolation = controls.power_isolation ? 1 : 0;
  record_.U1U2 = controls.u1u2 ? 1 : 0;
  record_.CompliantMode = controls.compliant_mode ? 1 : 0;
  record_.SleepMode = controls.sleep_mode ? 1 : 0;
  record_.usb20MaxPower = *usb20;
  record_.usb30MaxPower = *usb30;
  for (size_t i = 0; i < kUsbHexEditCount; ++i) {
    // A hex entry that does not parse keeps the stored byte, whereas the timing dialog stores 0
    // for it.
    if (hex[i].status == EntryStatus::kOk) {
      record_.*kUsbHexEdits[i].field = static_cast<uint8_t>(hex[i].value);
    }
  }
  return true;
}

}  // namespace station::ui
