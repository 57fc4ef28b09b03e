#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/settings/production_setting.h"
#include "station/settings/string_table.h"

// The setting-file editor, apart from any window: its tabs, which buttons work at which access
// level, and Save, Save As and Load over the pages.
//
// The editor works on a copy of the caller's record. The copy reaches the caller's record only
// when a Save or Save As has been applied by every page and written to its file, or when a Load
// has read a file; Exit discards whatever was not so committed, so a refused or abandoned edit
// never reaches the next run.
namespace station::ui {

// String ids of the editor's captions.
inline constexpr uint32_t kStrExit = station::IDS_EXIT;
inline constexpr uint32_t kStrOk = station::IDS_OK;
inline constexpr uint32_t kStrLoadSetting = station::IDS_LOAD_SETTING;
inline constexpr uint32_t kStrSaveAs = station::IDS_SAVE_AS;
inline constexpr uint32_t kStrPartition = station::IDS_PARTITION;
inline constexpr uint32_t kStrEdit = station::IDS_EDIT;
inline constexpr uint32_t kStrAdvance = station::IDS_ADVANCE;
inline constexpr uint32_t kStrMemorySetting = station::IDS_MEMORY_SETTING;
inline constexpr uint32_t kStrCustomerInfoSetting = station::IDS_CUSTOMER_INFO_SETTING;

// One page of the editor, built on the editor's working record.
class ISettingPage {
 public:
  virtual ~ISettingPage() = default;
  // Fills the page's controls from the record.
  virtual void Fill() = 0;
  // Moves the controls into the record; false when a value was refused (the page has shown its
  // message and the record may hold what it applied before the refusal).
  virtual bool Apply() = 0;
};

// The pages; `advance` only at level 2 (null otherwise).
struct SettingPages {
  ISettingPage* identity = nullptr;
  ISettingPage* flash = nullptr;
  ISettingPage* partition = nullptr;
  ISettingPage* advance = nullptr;
};

// What the editor needs of the application object and the window.
class ISettingEditorHost {
 public:
  virtual ~ISettingEditorHost() = default;
  virtual std::string SettingFilePath() const = 0;
  // Makes the path the current setting file (SETTING.SET's KestrvaPath, written at once).
  virtual void SetSettingFilePath(const std::string& path) = 0;
  // SETTING.SET's controller model text and vendor index.
  virtual std::string Title() const = 0;
  virtual int32_t VendorIndex() const = 0;
  // The running serial counter the workers advance, read and set under the serial-number lock.
  virtual std::string ReadSerialCounter() = 0;
  virtual void SetSerialCounter(const std::string& value) = 0;
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // File dialogs; true with *path set on OK.
  virtual bool AskSavePath(std::string* path) = 0;
  virtual bool AskLoadPath(std::string* path) = 0;
};

class CSettingFileDlg {
 public:
  // `record` is the caller's record: read at construction, written only by a commit.
  CSettingFileDlg(station::CProductionSetting* record, int32_t level, ISettingEditorHost& host);

  // The record the pages are built on.
  station::CProductionSetting& Working() { return working_; }
  int32_t Level() const { return level_; }
  void SetPages(const SettingPages& pages) { pages_ = pages; }

  // Opening: the tab captions' string ids in tab order, and the window caption.
  std::vector<uint32_t> TabStringIds() const;
  bool HasAdvancePage() const { return level_ == 2; }
  const std::string& Caption() const { return caption_; }
  bool SaveEnabled() const { return level_ != 0; }
  bool LoadEnabled() const { return true; }
  // Fills every page from the working record.
  void FillPages();

  // Save: true when the file was written and the record committed (the dialog then closes with
  // OK); false leaves the dialog open.
  bool Save();
  // Save As and Load keep the dialog open; true when they committed.
  bool SaveAs();
  bool Load();

  // Whether anything reached the caller's record: what the dialog answers when it closes.
  bool Committed() const { return committed_; }

 private:
  bool ApplyPages(bool check_two_public);
  bool WriteAndCommit(std::string path);
  void Commit();

  station::CProductionSetting* record_;
  station::CProductionSetting working_;
  int32_t level_;
  ISettingEditorHost& host_;
  SettingPages pages_;
  std::string caption_;
  bool committed_ = false;
};

}  // namespace station::ui
