#include "station/ui/setting_editor/setting_file_dlg_model.h"

#include "station/ui/setting_editor/partition_page_model.h"

namespace station::ui {

namespace {

constexpr const char* kErrorCaption = "Error";

bool ApplyPage(ISettingPage* page) {
  return page == nullptr || page->Apply();
}

}  // namespace

CSettingFileDlg::CSettingFileDlg(station::CProductionSetting* record, int32_t level,
                                 ISettingEditorHost& host)
    : record_(record), working_(*record), level_(level), host_(host) {
  caption_ = host_.SettingFilePath();
}

std::vector<uint32_t> CSettingFileDlg::TabStringIds() const {
  std::vector<uint32_t> ids = {kStrCustomerInfoSetting, kStrMemorySetting, kStrPartition};
  if (HasAdvancePage()) ids.push_back(kStrAdvance);
  return ids;
}

void CSettingFileDlg::FillPages() {
  for (ISettingPage* page : {pages_.identity, pages_.flash, pages_.partition, pages_.advance}) {
    if (page != nullptr) page->Fill();
  }
}

bool CSettingFileDlg::ApplyPages(bool check_two_public) {
  if (!ApplyPage(pages_.partition)) return false;
  if (check_two_public) {
    if (const ApplyResult refusal = CheckTwoPublicPartitions(working_, host_.Title())) {
      host_.ShowMessage(refusal->message, refusal->caption);
      return false;
    }
  }
  if (!ApplyPage(pages_.flash) || !ApplyPage(pages_.identity)) return false;
  return !HasAdvancePage() || ApplyPage(pages_.advance);
}

bool CSettingFileDlg::WriteAndCommit(std::string path) {
  // The file and the committed record carry the live counter, so editing never rolls it back.
  working_.serialNumber = host_.ReadSerialCounter();
  bool config_written = false;
  if (working_.Save(path, &config_written) != 1) {
    host_.ShowMessage("The setting file could not be written: " + path, kErrorCaption);
    return false;
  }
  // The setting file holds the edits: they count, whatever became of SETTING.SET's copy.
  Commit();
  if (!config_written) {
    host_.ShowMessage("The setting file was written: " + path +
                          "\nSETTING.SET could not be written: its serial-number range "
                          "(bExtraSNPath, extraSNPath) is the one of before.",
                      kErrorCaption);
  }
  return true;
}

void CSettingFileDlg::Commit() {
  *record_ = working_;
  committed_ = true;
}

bool CSettingFileDlg::Save() {
  if (!SaveEnabled() || !ApplyPages(true)) return false;
  return WriteAndCommit(host_.SettingFilePath());
}

bool CSettingFileDlg::SaveAs() {
  std::string path;
  if (!SaveEnabled() || !host_.AskSavePath(&path)) return false;
  if (!ApplyPages(false) || !WriteAndCommit(path)) return false;
  host_.SetSettingFilePath(path);
  caption_ = path;
  return true;
}

bool CSettingFileDlg::Load() {
  std::string path;
  if (!host_.AskLoadPath(&path)) return false;
  station::CProductionSetting loaded = working_;
  if (loaded.Load(path, host_.VendorIndex()) != 1) {
    host_.ShowMessage("The setting file could not be read: " + path, kErrorCaption);
    return false;
  }
  working_ = loaded;
  host_.SetSerialCounter(working_.serialNumber);
  Commit();
  // Load hands back the file it read, which may be the default file in place of a missing one.
  host_.SetSettingFilePath(path);
  caption_ = path;
  // Every page shows the loaded record, so a later Save cannot apply stale controls over it.
  FillPages();
  return true;
}

}  // namespace station::ui
