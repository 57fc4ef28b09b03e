#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/settings/production_setting.h"
#include "station/ui/dialog_interfaces.h"
#include "station/ui/setting_editor/flash_page_model.h"
#include "station/ui/setting_editor/setting_file_dlg_model.h"
#include "station/ui/window/setting_dialog_support.h"

namespace station::ui::window {

class AdvancePanel;
class CFlashPage;
class CIdentityPage;
class CPartitionPage;

inline constexpr int kEditorCloseButton = 2;
inline constexpr int kEditorSaveButton = 1120;
inline constexpr int kEditorSaveAsButton = 1121;
inline constexpr int kEditorLoadButton = 1122;
inline constexpr int kEditorEditButton = 1214;
inline constexpr int kEditorTabs = 1119;
inline constexpr int kEditorFirstColourLabel = 1234;
inline constexpr int kEditorColourLabelCount = 8;
inline constexpr int kEditorSnInfoGroup = 1233;

// What the editor window needs of the station. Only `app` is required; the rest default to the
// toolkit's own dialogs, or do nothing where the station has no such value.
struct SettingEditorServices {
  const IApplicationValues* app = nullptr;
  // Makes a path the current setting file (SETTING.SET's KestrvaPath).
  std::function<void(const std::string&)> set_setting_file_path;
  std::function<bool()> check_dqs;
  std::function<bool(bool)> set_check_dqs;
  // The running serial counter, read and set under the serial-number lock.
  std::function<std::string()> read_serial_counter;
  std::function<void(const std::string&)> set_serial_counter;
  // The part lists of the memory page; empty: the program folder's part database.
  FlashPartLister parts;
  SettingNote note;
  ModalRunner runner;
  // The file dialogs: save (true) or load, giving the chosen path; empty: the toolkit's.
  std::function<bool(bool save, std::string* path)> ask_path;
};

// The setting-file editor over CSettingFileDlg: its pages in a notebook, Save, Save As, Load and
// Exit.
class SettingEditorWindow final : public wxDialog, private ISettingEditorHost {
 public:
  SettingEditorWindow(wxWindow* parent, station::CProductionSetting* record, int32_t level,
                      SettingEditorServices services);
  ~SettingEditorWindow() override;

  CSettingFileDlg& Model() { return model_; }
  wxNotebook* Tabs() const { return tabs_; }
  CIdentityPage* IdentityPanel() const { return identity_; }
  CFlashPage* FlashPanel() const { return flash_; }
  CPartitionPage* PartitionPanel() const { return partition_; }
  AdvancePanel* AdvancePagePanel() const { return advance_; }

 private:
  // ISettingEditorHost
  std::string SettingFilePath() const override { return current_path_; }
  void SetSettingFilePath(const std::string& path) override;
  std::string Title() const override;
  int32_t VendorIndex() const override;
  std::string ReadSerialCounter() override;
  void SetSerialCounter(const std::string& value) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  bool AskSavePath(std::string* path) override;
  bool AskLoadPath(std::string* path) override;

  void BuildPages();
  void BuildButtons(wxSizer* column);
  void OnSave(wxCommandEvent& event);
  void OnSaveAs(wxCommandEvent& event);
  void OnLoad(wxCommandEvent& event);

  SettingEditorServices services_;
  std::string current_path_;
  CSettingFileDlg model_;
  wxNotebook* tabs_ = nullptr;
  CIdentityPage* identity_ = nullptr;
  CFlashPage* flash_ = nullptr;
  CPartitionPage* partition_ = nullptr;
  AdvancePanel* advance_ = nullptr;
  std::vector<std::unique_ptr<ISettingPage>> pages_;
};

// The main window's Setting command: the editor run modally on the record; true when the record
// was committed (a written Save or Save As, or a Load).
bool RunSettingEditorDialog(wxWindow* parent, station::CProductionSetting* record, int32_t level,
                            SettingEditorServices services);

}  // namespace station::ui::window
