/*
 * Moves the timing and drive-strength bytes of a production setting between the record and a set
 * of controls. Fill builds the controls from the record, and Ok takes them back after the user has
 * edited them. Ok parses all the hex entries before its first write, so a refused dialog leaves
 * the record as it was. Both directions walk the same two tables of member pointers, which tie a
 * control's position to its field. The window title decides which list items are offered and
 * whether the AC timing box governs the edits.
 */
#include "station/ui/setting_editor/timing_model.h"

#include "compact_model.h"
#include "station/ui/dialogs/entry_parse.h"

namespace station::ui {

using S = station::CProductionSetting;

// A row's position is its index in controls.hex, so both Fill and Ok depend on this order. The
// last column is shown in place of a stored 0 in the kAcTiming rows only; the kCount and kPll rows
// show 0 as it is.
const std::array<TimingHexEdit, kTimingHexEditCount> kTimingHexEdits = {{
    {1303, "ReadStatsCount (hex)", &S::readStatusCount, TimingGroup::kCount, 0x00},
    {1274, "ACTtCAD (hex)", &S::acTimingtCAD, TimingGroup::kAcTiming, 0x0D},
    {1275, "ACTtWRCK (hex)", &S::acTimingtWRCK, TimingGroup::kAcTiming, 0x0A},
    {1276, "ACTtWHR (hex)", &S::acTimingtWHR, TimingGroup::kAcTiming, 0x3C},
    {1277, "ACTtCS (hex)", &S::acTimingtCS, TimingGroup::kAcTiming, 0x18},
    {1278, "ACTtADL (hex)", &S::acTimingtADL, TimingGroup::kAcTiming, 0x46},
    {1302, "ACTtRHW (hex)", &S::acTimingtRHW, TimingGroup::kAcTiming, 0x32},
    {1279, "ACTtCCS (hex)", &S::acTimingtCCS, TimingGroup::kAcTiming, 0x32},
    {1280, "ACTtWB (hex)", &S::acTimingtWB, TimingGroup::kAcTiming, 0x32},
    {1281, "ACTtCWAW (hex)", &S::acTimingtCWAW, TimingGroup::kAcTiming, 0x46},
    {1283, "ACTtSREG (hex)", &S::acTimingtSREG, TimingGroup::kAcTiming, 0xFE},
    {1287, "ACTtSPARAM (hex)", &S::acTimingtSPARAM, TimingGroup::kAcTiming, 0x10},
    {1289, "ACTtRPARAM (hex)", &S::acTimingtRPARAM, TimingGroup::kAcTiming, 0x10},
    {1291, "ACTtRP (hex)", &S::acTimingtRP, TimingGroup::kAcTiming, 0x10},
    {1293, "pllM (hex)", &S::pllM, TimingGroup::kPll, 0x00},
    {1295, "pllN (hex)", &S::pllN, TimingGroup::kPll, 0x00},
    {1297, "pllSystemClock (hex)", &S::pllSystemClock, TimingGroup::kPll, 0x00},
    {1299, "pllNFCClock (hex)", &S::pllNFCClock, TimingGroup::kPll, 0x00},
}};

namespace {

// Fill names its lists by kFlashIODriving and the like but selects in them by position here, so
// this order has to agree with those constants.
constexpr uint8_t S::*kListFields[kTimingListCount] = {&S::flashIODriving, &S::ctrlIODriving,
                                                       &S::LDOVoltage, &S::PWMVoltage};
// The compact models list 256 driving levels, "Default" first, and start at item 9.
constexpr int kCompactDrivingItems = 256;
constexpr int kCompactDrivingStart = 9;

bool NamesCompactModel(const std::string& title) {
  return title.find("270") != std::string::npos || title.find("170") != std::string::npos;
}

std::vector<std::string> VoltageItems() {
  return {"Default", "Low 1", "Low 2", "Low 3", "High 1", "High 2", "High 3"};
}

// In the compact list the number shown is one less than the index stored: a stored 9 shows "8",
// and the last item, 255, shows "254". With 256 items, every byte value has an item.
TimingDropList FlashDrivingList(bool compact) {
  TimingDropList list;
  if (!compact) {
    list.items = {"Normal", "Under Drive 1", "Under Drive 2", "Over Drive 1", "Over Drive 2"};
    return list;
  }
  list.items.push_back("Default");
  for (int i = 0; i + 1 < kCompactDrivingItems; ++i) list.items.push_back(std::to_string(i));
  list.selection = kCompactDrivingStart;
  return list;
}

// A stored index the list does not have selects nothing (OK then leaves the field).
void SelectStored(TimingDropList& list, uint8_t stored) {
  // For example, a stored 7 is past the seven voltage items and gives -1.
  list.selection = stored < list.items.size() ? static_cast<int>(stored) : -1;
}

}  // namespace

CTimingDlg::CTimingDlg(station::CProductionSetting& record, int32_t level, std::string title)
    : record_(record), level_(level), title_(std::move(title)) {}

TimingLayout CTimingDlg::Layout() const {
  return {!IsCompactModel(title_), NamesCompactModel(title_)};
}

TimingControls CTimingDlg::Fill() const {
  TimingControls controls;
  controls.lists[kFlashIODriving] = FlashDrivingList(IsCompactModel(title_));
  controls.lists[kCtrlIODriving].items = {"0 - 4mA ", "1 - 8mA ", "2 - 12mA", "3 - 16mA"};
  controls.lists[kCtrlIODriving].selection = 3;
  controls.lists[kLDOVoltage].items = VoltageItems();
  controls.lists[kPWMVoltage].items = VoltageItems();
  for (size_t i = 0; i < kTimingListCount; ++i) {
    SelectStored(controls.lists[i], record_.*kListFields[i]);
  }
  for (size_t i = 0; i < kTimingHexEditCount; ++i) {
    const TimingHexEdit& edit = kTimingHexEdits[i];
    const uint8_t value = record_.*edit.field;
    // A stored acTimingtCAD of 0 is shown as 0x0D, and as Ok writes back what the edits hold,
    // accepting the dialog unchanged stores 0x0D.
    controls.hex[i] =
        HexByteText(value == 0 && edit.group == TimingGroup::kAcTiming ? edit.zero_shows : value);
  }
  controls.slew_rate = record_.slewRate != 0;
  controls.ac_timing = record_.EnableACTimingSetting != 0;
  return controls;
}

// Where the AC timing box is hidden the user could not tick it, so the AC and PLL edits stay
// enabled there; otherwise they follow the box.
bool CTimingDlg::EditEnabled(const TimingControls& controls, size_t hex_index) const {
  if (hex_index >= kTimingHexEditCount) return false;
  if (kTimingHexEdits[hex_index].group == TimingGroup::kCount) return true;
  return !Layout().ac_timing_visible || controls.ac_timing;
}

bool CTimingDlg::Ok(const TimingControls& controls, std::string* message) {
  std::array<uint8_t, kTimingHexEditCount> values{};
  for (size_t i = 0; i < kTimingHexEditCount; ++i) {
    // An entry such as 1FF is above the one-byte limit and refuses the whole dialog at the first
    // such edit.
    const ParsedEntry parsed = ParseHexEntry(controls.hex[i], 0xFF);
    if (parsed.status == EntryStatus::kOutOfRange) {
      if (message != nullptr) *message = HexByteRefusal(kTimingHexEdits[i].caption);
      return false;
    }
    values[i] = static_cast<uint8_t>(parsed.value);  // 0 for what does not parse
  }
  for (size_t i = 0; i < kTimingListCount; ++i) {
    const TimingDropList& list = controls.lists[i];
    // A selection of -1 keeps the stored index. The longest list has 256 items, so an accepted
    // selection fits the byte.
    if (list.selection >= 0 && static_cast<size_t>(list.selection) < list.items.size()) {
      record_.*kListFields[i] = static_cast<uint8_t>(list.selection);
    }
  }
  record_.slewRate = controls.slew_rate ? 1 : 0;
  record_.EnableACTimingSetting = controls.ac_timing ? 1 : 0;
  // The hex fields are written whether or not the AC timing box is ticked.
  for (size_t i = 0; i < kTimingHexEditCount; ++i) record_.*kTimingHexEdits[i].field = values[i];
  return true;
}

}  // namespace station::ui
