// The Setting button and the setting summary labels with the caption.
#include <filesystem>
#include <optional>

#include "station/device/auto_lock.h"
#include "station/port/serial_number_lock.h"
#include "station/settings/setting_texts.h"
#include "station/ui/dialogs/password_dlg_model.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

void COstrelDlgModel::OnSetting() {
  int32_t level = 0;
  const std::optional<int32_t> granted = LevelWithoutPassword(app_.Values().VendorIndex);
  if (granted.has_value()) level = *granted;
  if (granted.has_value() || host_.RunPasswordDialog(&level)) {
    station::CProductionSetting edited = setting_;
    {
      // The editor starts from the counter the workers have advanced, not from the one loaded.
      const station::CAutoLock held(&station::port::SerialNumberLock());
      edited.serialNumber = link_->serial_counter;
    }
    // The editor has written what it committed and made its file the current one; the counter
    // stays the one the workers advance (set by the editor's Load, under the lock).
    if (host_.RunSettingEditor(&edited, level)) ReplaceSetting(edited, true);
  }
  UpdateSettingSummary();
}

void COstrelDlgModel::UpdateSettingSummary() {
  const station::CStringTable strings(app_.Language());
  const station::CProductionSetting& setting = setting_;
  const int32_t bits =
      app_.Config().GetRealECC() == 1 ? setting.ECCThreshold : setting.ECCThreshold + 1;
  summary_.ecc = std::to_string(bits) + " bits";
  summary_.level = setting.LowLevelFormat == 0
                       ? station::FormatLevelText(setting.FormatLevel, false, strings)
                       : station::FormatLevelText(setting.SortingLevel, true, strings);
  summary_.mode =
      station::ScanTypeText(station::ScanTypeOfSortingMode(setting.SortingMode), strings);
  summary_.format_mode = strings.Load(setting.LowLevelFormat == 0 ? station::IDS_HIGH_LEVEL_FORMAT
                                                                  : station::IDS_LOW_LEVEL_FORMAT);
  summary_.optimum = station::OptimumText(setting.SortingOptimum, strings);
  const std::string file_name = std::filesystem::path(app_.SettingFilePath()).filename().string();
  summary_.caption = app_.VersionTitle() + "   " + app_.Values().PV + "  " + file_name;
  summary_.m_and_h_visible = false;
  summary_.exe_disable_visible = false;
}

}  // namespace station::ui
