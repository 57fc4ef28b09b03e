/*
 * Keeps the highlighted type in selection_ until Choose copies it to configType together with the
 * action. A stored type beyond the name table opens as entry 0.
 */
#include "station/ui/config_manage_dlg_model.h"

namespace station::ui {

void CConfigManageDlg::OnInitDialog() {
  selection_ = configType < kConfigTypeNames.size() ? configType : 0;
}

void CConfigManageDlg::OnSelectConfigType(uint32_t index) {
  if (index < kConfigTypeNames.size()) selection_ = index;
}

void CConfigManageDlg::OnResetOnCloseClicked(bool checked) {
  resetOnClose = checked ? 1 : 0;
}

void CConfigManageDlg::Choose(Action chosen) {
  action = chosen;
  configType = selection_;
}

}  // namespace station::ui
