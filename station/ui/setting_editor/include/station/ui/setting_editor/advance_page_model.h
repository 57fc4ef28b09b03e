#pragma once

#include <cstdint>
#include <string>

#include "station/settings/production_setting.h"
#include "station/settings/string_table.h"

// The Advance page of the setting-file editor (run steps and flash features), apart from any
// window. Its two buttons open the USB setting and flash timing dialogs on the same record.
namespace station::ui {

// Caption string ids of the page.
inline constexpr uint32_t kStrSortingOnly = station::IDS_SORTING_ONLY;
inline constexpr uint32_t kStrFormat = station::IDS_FORMAT;

// What the page needs of the window and the application object.
class IAdvancePageHost {
 public:
  virtual ~IAdvancePageHost() = default;
  // SETTING.SET's CheckDQS flag, and its writer (an immediate write).
  virtual bool CheckDQS() const = 0;
  virtual bool SetCheckDQS(bool flag) = 0;
  // Modal sub-dialogs on the record; true for OK.
  virtual bool RunCopyTestDialog(station::CProductionSetting& record) = 0;
  virtual bool RunUsbSettingDialog(station::CProductionSetting& record, int32_t level) = 0;
  virtual bool RunTimingDialog(station::CProductionSetting& record, int32_t level) = 0;
  // The folder picker; true with *folder set on OK.
  virtual bool PickFolder(const std::string& title, const std::string& start,
                          std::string* folder) = 0;
};

struct AdvancePageControls {
  bool pre_load = false;          // 1250 (hidden)
  std::string pre_load_path;      // 1252 (hidden)
  bool sorting_only = false;      // 1426
  bool format = false;            // 1427
  bool scramble = false;          // 1428
  bool check_erase_fail = false;  // 1434
  bool copy_test = false;         // 1435
  bool ddr_flash = false;         // 1436
  bool check_dqs = false;         // 1437
  bool die_interleave = false;    // 1438
  bool cache_read = false;        // 1439
  bool cache_program = false;     // 1440
};

class CFunctionSettingPage {
 public:
  CFunctionSettingPage(station::CProductionSetting& record, int32_t level, IAdvancePageHost& host);

  // Fills the controls from the record (and Check DQS from the station's flag).
  void Fill();
  // Moves the controls into the record and writes Check DQS at once; the page refuses nothing.
  bool Apply();

  AdvancePageControls& Controls() { return controls_; }
  const AdvancePageControls& Controls() const { return controls_; }
  // The preload path edit and its "..." button follow the PreLoad box.
  bool PreLoadPathEnabled() const { return controls_.pre_load; }

  // Copy Test clicked, now showing `checked`: checking it opens the copy-test dialog, and any
  // answer but OK unchecks it again.
  void OnCopyTestClicked(bool checked);
  void OnUsbSetting();
  void OnOtherSetting();
  void OnPreLoadBrowse();

 private:
  station::CProductionSetting& record_;
  int32_t level_;
  IAdvancePageHost& host_;
  AdvancePageControls controls_;
};

}  // namespace station::ui
