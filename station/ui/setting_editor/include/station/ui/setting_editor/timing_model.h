#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "station/settings/production_setting.h"

// The flash timing dialog (flash I/O driving, NAND AC timing, PLL values), apart from any window.
namespace station::ui {

enum class TimingGroup { kCount, kAcTiming, kPll };

// One hex edit of the dialog and its 8-bit field; a zero AC-timing field shows `zero_shows`.
struct TimingHexEdit {
  uint32_t id;
  const char* caption;
  uint8_t station::CProductionSetting::*field;
  TimingGroup group;
  uint8_t zero_shows;
};
// In the order OK reads them: the status count, the thirteen AC timings, the four PLL values.
inline constexpr size_t kTimingHexEditCount = 18;
extern const std::array<TimingHexEdit, kTimingHexEditCount> kTimingHexEdits;

// The four drop lists, in this order in TimingControls::lists.
enum TimingList : size_t { kFlashIODriving, kCtrlIODriving, kLDOVoltage, kPWMVoltage };
inline constexpr size_t kTimingListCount = 4;
inline constexpr uint32_t kTimingListIds[kTimingListCount] = {1258, 1260, 1263, 1264};

struct TimingDropList {
  std::vector<std::string> items;
  int selection = -1;  // -1: nothing selected
};

struct TimingControls {
  std::array<TimingDropList, kTimingListCount> lists;
  bool slew_rate = false;                            // 1300
  bool ac_timing = false;                            // 1305
  std::array<std::string, kTimingHexEditCount> hex;  // kTimingHexEdits' order
};

struct TimingLayout {
  bool ldo_pwm_visible = true;     // the two lists and their labels
  bool ac_timing_visible = false;  // 1305
};

class CTimingDlg {
 public:
  CTimingDlg(station::CProductionSetting& record, int32_t level, std::string title);

  TimingControls Fill() const;
  TimingLayout Layout() const;
  // Whether the edit is enabled with the controls as they stand: with "AC Timing" shown, the AC
  // timing and PLL edits follow its box; the status count always is.
  bool EditEnabled(const TimingControls& controls, size_t hex_index) const;

  // OK: a hex entry above FF is refused with a message naming its field (record untouched,
  // false); an empty or non-hex entry stores 0; a list without selection leaves its field.
  bool Ok(const TimingControls& controls, std::string* message);

 private:
  station::CProductionSetting& record_;
  int32_t level_;
  std::string title_;
};

}  // namespace station::ui
