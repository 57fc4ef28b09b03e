/*
 * Moves the advanced options between the editor's working record and a set of plain controls. Fill
 * turns stored numbers into ticks, the click handlers change the controls, and Apply writes them
 * back as 1 or 0. The check_dqs tick is the exception: it is read from and written to the host,
 * not the record. The copy test, USB and timing dialogs are run by the host, which is handed the
 * same record.
 */
#include "station/ui/setting_editor/advance_page_model.h"

namespace station::ui {

namespace {

int32_t Flag(bool checked) {
  return checked ? 1 : 0;
}

}  // namespace

CFunctionSettingPage::CFunctionSettingPage(station::CProductionSetting& record, int32_t level,
                                           IAdvancePageHost& host)
    : record_(record), level_(level), host_(host) {}

void CFunctionSettingPage::Fill() {
  controls_.pre_load = record_.bPreLoad != 0;
  controls_.pre_load_path = record_.szPreLoadPath;
  controls_.sorting_only = record_.SortingOnly != 0;
  controls_.format = record_.Initial_Format != 0;
  controls_.scramble = record_.EnableScramble != 0;
  controls_.check_erase_fail = record_.CheckEraseFail != 0;
  controls_.copy_test = record_.Initial_CopyTest != 0;
  controls_.ddr_flash = record_.DDRFlash != 0;
  controls_.check_dqs = host_.CheckDQS();
  controls_.die_interleave = record_.DieInterleave != 0;
  controls_.cache_read = record_.CacheReadEnable != 0;
  controls_.cache_program = record_.CacheProgramEnable != 0;
}

// Nothing here is checked, so the page cannot refuse and the result is true in every case.
bool CFunctionSettingPage::Apply() {
  record_.bPreLoad = controls_.pre_load ? 1 : 0;
  record_.szPreLoadPath = controls_.pre_load_path;
  record_.SortingOnly = Flag(controls_.sorting_only);
  record_.Initial_Format = Flag(controls_.format);
  record_.EnableScramble = Flag(controls_.scramble);
  record_.CheckEraseFail = Flag(controls_.check_erase_fail);
  record_.Initial_CopyTest = Flag(controls_.copy_test);
  record_.DDRFlash = Flag(controls_.ddr_flash);
  record_.DieInterleave = Flag(controls_.die_interleave);
  record_.CacheReadEnable = Flag(controls_.cache_read);
  record_.CacheProgramEnable = Flag(controls_.cache_program);
  // SETTING.SET takes the flag now, whatever the editor's later steps do.
  host_.SetCheckDQS(controls_.check_dqs);
  return true;
}

// The tick stands only if the host's dialog returns true; otherwise the box goes back to clear.
// Clearing the box opens no dialog.
void CFunctionSettingPage::OnCopyTestClicked(bool checked) {
  controls_.copy_test = checked;
  if (checked && !host_.RunCopyTestDialog(record_)) controls_.copy_test = false;
}

void CFunctionSettingPage::OnUsbSetting() {
  host_.RunUsbSettingDialog(record_, level_);
}

void CFunctionSettingPage::OnOtherSetting() {
  host_.RunTimingDialog(record_, level_);
}

void CFunctionSettingPage::OnPreLoadBrowse() {
  std::string folder;
  // The picked folder goes into the control alone and reaches the record with the next Apply.
  if (host_.PickFolder("Select Directory", controls_.pre_load_path, &folder)) {
    controls_.pre_load_path = folder;
  }
}

}  // namespace station::ui
