#pragma once

#include <wx/window.h>

#include <cstdint>

#include "station/settings/production_setting.h"
#include "station/ui/window/setting_dialog_support.h"

// The copy-test and capacity-bin dialogs as the editor's pages open them, on the editor's record.
namespace station::ui::window {

// True for OK.
bool RunCopyTestWindow(wxWindow* parent, station::CProductionSetting& record,
                       const ModalRunner& runner);
bool RunCapacityBinWindow(wxWindow* parent, station::CCapacityBinTable& table, int32_t a0_bin,
                          const ModalRunner& runner);

}  // namespace station::ui::window
