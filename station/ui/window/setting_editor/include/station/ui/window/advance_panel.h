#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <functional>
#include <map>
#include <string>

#include "station/settings/string_table.h"
#include "station/ui/setting_editor/advance_page_model.h"
#include "station/ui/setting_editor/setting_page_adapter.h"
#include "station/ui/window/setting_dialog_support.h"

namespace station::ui::window {

inline constexpr int kAdvancePreLoadBox = 1250;
inline constexpr int kAdvancePreLoadPathEdit = 1252;
inline constexpr int kAdvancePreLoadBrowse = 1249;
inline constexpr int kAdvanceSortingOnlyBox = 1426;
inline constexpr int kAdvanceFormatBox = 1427;
inline constexpr int kAdvanceScrambleBox = 1428;
inline constexpr int kAdvanceCheckEraseFailBox = 1434;
inline constexpr int kAdvanceCopyTestBox = 1435;
inline constexpr int kAdvanceDdrFlashBox = 1436;
inline constexpr int kAdvanceCheckDqsBox = 1437;
inline constexpr int kAdvanceDieInterleaveBox = 1438;
inline constexpr int kAdvanceCacheReadBox = 1439;
inline constexpr int kAdvanceCacheProgramBox = 1440;
inline constexpr int kAdvanceUsbSettingButton = 1424;
inline constexpr int kAdvanceOtherSettingButton = 1425;

// What the Advance panel needs of the station.
struct AdvancePanelServices {
  std::string title;  // SETTING.SET's controller model text
  station::UiLanguage language = station::UiLanguage::kEnglish;
  std::function<bool()> check_dqs;
  std::function<bool(bool)> set_check_dqs;
  // The copy-test dialog on the record; true for OK. Empty: the toolkit's own dialog.
  std::function<bool(wxWindow* parent, station::CProductionSetting& record)> run_copy_test;
  SettingNote note;
  ModalRunner runner;  // runs the USB setting and flash timing dialogs
};

// The Advance page of the setting-file editor over CFunctionSettingPage.
class AdvancePanel final : public wxPanel, private IAdvancePageHost {
 public:
  AdvancePanel(wxWindow* parent, station::CProductionSetting& record, int32_t level,
               AdvancePanelServices services);

  // The page as the editor applies and fills it.
  ISettingPage& Page() { return page_; }

 private:
  // IAdvancePageHost
  bool CheckDQS() const override;
  bool SetCheckDQS(bool flag) override;
  bool RunCopyTestDialog(station::CProductionSetting& record) override;
  bool RunUsbSettingDialog(station::CProductionSetting& record, int32_t level) override;
  bool RunTimingDialog(station::CProductionSetting& record, int32_t level) override;
  bool PickFolder(const std::string& title, const std::string& start, std::string* folder) override;

  void Show(const AdvancePageControls& controls);
  void Take();
  void EnablePreLoad();

  AdvancePanelServices services_;
  CFunctionSettingPage model_;
  ModelSettingPage<CFunctionSettingPage> page_;
  std::map<int, bool AdvancePageControls::*> boxes_;
  wxTextCtrl* pre_load_path_ = nullptr;
  wxButton* pre_load_browse_ = nullptr;
};

}  // namespace station::ui::window
