#pragma once

#include <wx/panel.h>

#include <functional>

#include "station/settings/production_setting.h"
#include "station/ui/setting_editor/flash_page_model.h"
#include "station/ui/window/setting_page_support.h"

namespace station::ui::window {

// The editor's "Memory setting" tab: a thin view over CFlashPageModel.
class CFlashPage : public wxPanel {
 public:
  CFlashPage(wxWindow* parent, const CStringTable& strings, int level, int32_t real_ecc,
             FlashPartLister parts);

  void Fill(const CProductionSetting& record);
  bool Apply(CProductionSetting& record);

  CFlashPageModel& Model() { return model_; }
  void SetRefusalShower(RefusalShower shower) { shower_ = std::move(shower); }
  // The "BIN" radio opens the capacity-bin dialog through this, on the editor's record.
  void SetBinDialogOpener(std::function<void()> opener) { open_bins_ = std::move(opener); }
  void ShowModel();

 private:
  void ReadControls();
  // Reads the controls, runs one model handler and shows the result.
  void Handle(const std::function<void()>& handler);

  CFlashPageModel model_;
  RadioGroup capacity_radios_;
  CProductionSetting filled_;  // the record the page was filled from, for the scan-type switch
  RefusalShower shower_ = MessageBoxShower();
  std::function<void()> open_bins_;
};

}  // namespace station::ui::window
