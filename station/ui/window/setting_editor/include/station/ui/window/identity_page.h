#pragma once

#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <string>

#include "station/settings/production_setting.h"
#include "station/ui/setting_editor/identity_page_model.h"
#include "station/ui/window/setting_page_support.h"

namespace station::ui::window {

// The editor's "Customer info setting" tab: a thin view over CIdentityPageModel.
class CIdentityPage : public wxPanel {
 public:
  CIdentityPage(wxWindow* parent, const CStringTable& strings, std::string station_address);

  void Fill(const CProductionSetting& record);
  // The controls into the record; false after showing the refusal (record unchanged).
  bool Apply(CProductionSetting& record);

  CIdentityPageModel& Model() { return model_; }
  void SetRefusalShower(RefusalShower shower) { shower_ = std::move(shower); }
  // The model's state shown on the controls (also after a test changed the model).
  void ShowModel();

 private:
  void ReadControls();
  void OnSerialRadio(SerialRadio radio);

  CIdentityPageModel model_;
  RadioGroup serial_radios_;
  RefusalShower shower_ = MessageBoxShower();
};

}  // namespace station::ui::window
