/*
 * Each function builds a dialog on the stack over the caller's data, runs it through the runner
 * that OrShowModal yields, and returns true only when that gives wxID_OK.
 */
#include "station/ui/window/small_dialog_runners.h"

#include "station/ui/window/small_dialogs.h"

namespace station::ui::window {

bool RunCopyTestWindow(wxWindow* parent, station::CProductionSetting& record,
                       const ModalRunner& runner) {
  CCopyTestDlg dialog(parent, &record);
  return OrShowModal(runner)(dialog) == wxID_OK;
}

bool RunCapacityBinWindow(wxWindow* parent, station::CCapacityBinTable& table, int32_t a0_bin,
                          const ModalRunner& runner) {
  CCapacityBinDlg dialog(parent, &table, a0_bin);
  return OrShowModal(runner)(dialog) == wxID_OK;
}

}  // namespace station::ui::window
