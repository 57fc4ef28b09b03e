#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "station/settings/production_setting.h"
#include "station/ui/setting_editor/page_refusal.h"
#include "station/ui/setting_editor/setting_file_dlg_model.h"

namespace station::ui {

// A page model as one of the editor's pages, on the editor's working record: either a model that
// fills from (Fill or Refresh) and applies into a record it is given (Apply giving an
// ApplyResult), or one built on the record (Fill(), Apply() giving true or false); a page view
// whose Apply(record) gives true or false fits too. A view hooks in to move its widgets: it shows
// the model's controls after a fill and takes the widgets into them before an apply.
template <class Model>
class ModelSettingPage final : public ISettingPage {
 public:
  using Refused = std::function<void(const PageRefusal&)>;
  ModelSettingPage(Model& model, station::CProductionSetting& record, Refused refused)
      : model_(model), record_(record), refused_(std::move(refused)) {}

  void Fill() override {
    if constexpr (requires { model_.Refresh(record_); }) {
      model_.Refresh(record_);
    } else if constexpr (requires { model_.Fill(); }) {
      model_.Fill();  // a model built on the record
    } else {
      model_.Fill(record_);
    }
    if (after_fill) after_fill();
  }
  bool Apply() override {
    if (before_apply) before_apply();
    if constexpr (requires { model_.Apply(); }) {
      return model_.Apply();
    } else {
      return ApplyWithResult();
    }
  }

  std::function<void()> after_fill;
  std::function<void()> before_apply;

 private:
  bool ApplyWithResult() {
    if constexpr (std::is_same_v<decltype(model_.Apply(record_)), bool>) {
      return model_.Apply(record_);  // a view that shows its own refusal
    } else {
      return ApplyResultAccepted();
    }
  }
  bool ApplyResultAccepted() {
    const ApplyResult refusal = model_.Apply(record_);
    if (refusal && refused_) refused_(*refusal);
    return !refusal;
  }

  Model& model_;
  station::CProductionSetting& record_;
  Refused refused_;
};

}  // namespace station::ui
