#pragma once

#include <wx/panel.h>

#include <functional>

#include "station/settings/production_setting.h"
#include "station/ui/setting_editor/partition_page_model.h"
#include "station/ui/window/setting_page_support.h"

namespace station::ui::window {

// The editor's "Partition" tab: a thin view over CPartitionPageModel.
class CPartitionPage : public wxPanel {
 public:
  CPartitionPage(wxWindow* parent, const CStringTable& strings);

  // Controls from the record (also after the editor loaded a file).
  void Refresh(const CProductionSetting& record);
  bool Apply(CProductionSetting& record);

  CPartitionPageModel& Model() { return model_; }
  void SetRefusalShower(RefusalShower shower) { shower_ = std::move(shower); }
  void ShowModel();

 private:
  void ReadControls();
  void Handle(const std::function<void()>& handler);
  void PickFolder(int edit_id);
  void PickImage();

  CPartitionPageModel model_;
  RadioGroup media_radios_;
  RefusalShower shower_ = MessageBoxShower();
};

}  // namespace station::ui::window
