#pragma once

// Fakes of the application object and the window for the main dialog's model: values set by the
// test, every request of the model recorded, questions answered from a script.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "station/ui/config_manage_dlg_model.h"
#include "station/ui/dialog_interfaces.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui::testing {

// SETTING.SET keys of a station folder, rewritten in place.
inline void SetConfigKey(const std::string& folder, const std::string& key,
                         const std::string& value) {
  const std::string path = folder + "/SETTING.SET";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find("\n" + key + "=");
  ASSERT_NE(at, std::string::npos) << key;
  const size_t end = text.find('\n', at + 1);
  text.replace(at + 1, end - at - 1, key + "=" + value);
  std::ofstream(path, std::ios::trunc) << text;
}

class FakeApplication final : public IApplicationValues {
 public:
  explicit FakeApplication(const std::string& folder)
      : folder_(folder + "/"), config_(folder + "/SETTING.SET") {
    config_.LoadConfig(values);
    setting_path = folder_ + "setting_file/setting.dat";
    const char version[] = "1.0.1.14";
    const char date[] = "2015/01/23";
    std::memcpy(version_record.bytes + 32, version, sizeof version - 1);
    std::memcpy(version_record.bytes + 48, date, sizeof date - 1);
  }
  const station::StationConfigValues& Values() const override { return values; }
  const station::CStationConfig& Config() const override { return config_; }
  std::string ProgramFolder() const override { return folder_; }
  station::UiLanguage Language() const override { return language; }
  uint32_t ConfigHubType() const override { return hub_type; }
  void SetConfigHubType(uint32_t value) override { hub_type = value; }
  int32_t ForceBlock() const override { return force_block; }
  std::string SettingFilePath() const override { return setting_path; }
  void SetSettingFilePath(const std::string& path) override { setting_path = path; }
  std::string VersionTitle() const override {
    return "Kestrova " + values.title + " Ostrel V1.0.1.14 (2015/01/23)";
  }
  station::port::StationRunInfo VersionRecord() const override { return version_record; }
  std::string StationAddress() const override { return "00-11-22-33-44-55"; }
  // Written to the station's SETTING.SET, as the application does.
  bool SetAutoDetect(int32_t value) override {
    values.AutoDetect = value;
    return config_.SetAutoDetect(value);
  }
  bool SetAutoMP(int32_t value) override {
    values.AutoMP = value;
    return config_.SetAutoMP(value);
  }
  bool SetResetConfigHub(int32_t value) override {
    values.ResetConfigHub = value;
    return config_.SetResetConfigHub(value);
  }

  station::StationConfigValues values;
  station::UiLanguage language = station::UiLanguage::kEnglish;
  uint32_t hub_type = 0;
  int32_t force_block = 0;
  std::string setting_path;
  station::port::StationRunInfo version_record{};

 private:
  std::string folder_;
  station::CStationConfig config_;
};

// The window: a queue of posted events (any thread), the timers, the dialogs and what was shown.
class FakeHost final : public IDialogHost {
 public:
  void Post(const DialogEvent& event) override {
    if (on_post) on_post(event);
    {
      const std::lock_guard<std::mutex> held(lock_);
      events_.push_back(event);
      posted_.push_back(event);
    }
    wake_.notify_all();
  }
  void SetTimer(uint32_t id, uint32_t ms) override {
    const std::lock_guard<std::mutex> held(lock_);
    timers[id] = ms;
    timer_log.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
  }
  void KillTimer(uint32_t id) override {
    const std::lock_guard<std::mutex> held(lock_);
    timers.erase(id);
    timer_log.push_back("kill " + std::to_string(id));
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    questions.push_back(caption + ": " + text);
    return answer_yes;
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
    if (on_message) on_message(messages.back());
  }
  void ShowPopupMenu(const PopupMenu& menu) override { menus.push_back(menu); }
  bool RunPasswordDialog(int32_t* access_level) override {
    ++password_dialogs;
    if (password_ok) *access_level = password_level;
    return password_ok;
  }
  bool RunSettingEditor(station::CProductionSetting* setting, int32_t access_level) override {
    editor_levels.push_back(access_level);
    if (during_editor) during_editor();
    if (editor_ok) *setting = edited;
    return editor_ok;
  }
  void ShowPortList(uint32_t port, const std::vector<uint8_t>& id_map) override {
    port_lists.emplace_back(port, id_map);
  }
  void EnableButton(uint32_t id, bool enabled) override { buttons[id] = enabled; }
  void ShowHandlerButton(bool shown) override { handler_button_shown = shown; }
  void SetHandlerConnected(bool connected) override { handler_connected.push_back(connected); }
  void SetCheckBox(uint32_t id, bool checked) override { boxes[id] = checked; }
  void ShowDeviceInfo(uint32_t port) override { dialogs.push_back("info " + std::to_string(port)); }
  void ShowImParameter(uint32_t port, const station::port::CPortRecord& record) override {
    dialogs.push_back("parameter " + std::to_string(port) + " record port " +
                      std::to_string(record.port_index));
  }
  void RunSetPasswordDialog() override { dialogs.push_back("set password"); }
  // The hub-configuration dialog: the script's choice, made through the dialog's own buttons.
  bool RunConfigHubDialog(CConfigManageDlg* dialog) override {
    hub_dialog_opened_with.emplace_back(dialog->configType, dialog->resetOnClose);
    if (hub_dialog) return hub_dialog(*dialog);
    return false;
  }
  bool ChooseFile(const FileDialogRequest& request, std::string* path) override {
    file_requests.push_back(request);
    if (chosen_file.empty()) return false;
    *path = chosen_file;
    return true;
  }

  bool TimerArmed(uint32_t id) {
    const std::lock_guard<std::mutex> held(lock_);
    return timers.count(id) != 0;
  }
  std::vector<DialogEvent> Posted() {
    const std::lock_guard<std::mutex> held(lock_);
    return posted_;
  }
  void ClearPosted() {
    const std::lock_guard<std::mutex> held(lock_);
    posted_.clear();
  }
  // Hands every queued event (and those they post) to the model, on the calling thread.
  void Pump(COstrelDlgModel& model) {
    for (;;) {
      DialogEvent event;
      {
        const std::lock_guard<std::mutex> held(lock_);
        if (events_.empty()) return;
        event = events_.front();
        events_.pop_front();
      }
      model.OnDialogEvent(event);
    }
  }
  // Waits until an event is queued (at most `ms` of real time); true when one is.
  bool WaitForEvent(uint32_t ms) {
    std::unique_lock<std::mutex> held(lock_);
    return wake_.wait_for(held, std::chrono::milliseconds(ms), [&] { return !events_.empty(); });
  }
  // Waits until an event of the kind has been posted for the port (at most `ms` of real time).
  bool WaitPosted(DialogEvent::Kind kind, uint32_t port, uint32_t ms) {
    std::unique_lock<std::mutex> held(lock_);
    return wake_.wait_for(held, std::chrono::milliseconds(ms), [&] {
      for (const DialogEvent& event : posted_) {
        if (event.kind == kind && event.port == port) return true;
      }
      return false;
    });
  }

  // Called on the posting thread before the event is queued.
  std::function<void(const DialogEvent&)> on_post;
  // Called with each message box ("caption: text") while it is shown.
  std::function<void(const std::string&)> on_message;

  std::map<uint32_t, uint32_t> timers;
  std::vector<std::string> timer_log;
  bool answer_yes = true;
  std::vector<std::string> questions;
  std::vector<std::string> messages;
  std::vector<PopupMenu> menus;
  bool password_ok = true;
  int32_t password_level = 2;
  int password_dialogs = 0;
  bool editor_ok = true;
  station::CProductionSetting edited;
  std::vector<int32_t> editor_levels;
  std::function<void()> during_editor;  // what happens elsewhere while the editor is open
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> port_lists;
  std::map<uint32_t, bool> buttons;
  bool handler_button_shown = false;
  std::vector<bool> handler_connected;  // every picture change of button 1186
  std::map<uint32_t, bool> boxes;
  std::vector<std::string> dialogs;
  std::function<bool(CConfigManageDlg&)> hub_dialog;
  std::vector<std::pair<uint32_t, int32_t>> hub_dialog_opened_with;
  std::string chosen_file;  // empty: the file dialog is cancelled
  std::vector<FileDialogRequest> file_requests;

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<DialogEvent> events_;
  std::vector<DialogEvent> posted_;
};

}  // namespace station::ui::testing
