#pragma once

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/topology_watch.h"
#include "viewer/quillet_model.h"
#include "viewer/window/quillet_strings.h"

class wxButton;
class wxComboBox;
class wxCloseEvent;
class wxCommandEvent;
class wxKeyEvent;
class wxTextCtrl;
class wxTimer;
class wxTimerEvent;

namespace platform {
class UsbTopology;
}

// The viewer's one window: the report of the chosen drive's production record, the list of the
// maker's drives with a letter and the scan, read and stop buttons, a thin view over
// CQuilletModel. Everything it does runs on the main thread; the read's report and messages come
// from the model's worker through the toolkit's queue.
namespace viewer::window {

// Control ids (the window ids of the controls).
inline constexpr int kIdScan = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdReport = 1000;
inline constexpr int kIdDrives = 1001;
inline constexpr int kIdRead = 1002;
inline constexpr int kIdGroup = 1003;
inline constexpr int kIdSaveAsInfo = 1005;
inline constexpr int kIdStop = 1007;
// How often the window looks whether a running read has ended.
inline constexpr int kReadPollMs = 50;

class CQuilletDlg : public wxDialog {
 public:
  // How the window tells and asks: a message box and a save-file dialog by default; tests answer
  // from a script.
  struct Prompts {
    std::function<void(const std::string& text, const std::string& caption)> show_message;
    // The file Save As Info writes; empty when the operator cancels.
    std::function<std::string()> choose_save_path;
  };

  // Builds the controls and reads the settings of SETTING.SET in `folder` (with its trailing
  // '/'), the program's folder. The drive list stays empty until the first scan.
  CQuilletDlg(wxWindow* parent, const std::string& folder, QuilletDriveSource source,
              QuilletLanguage language, Prompts prompts = {});
  ~CQuilletDlg() override;

  CQuilletModel& Model() { return *model_; }
  // Where Save As Info asks for its file from now on.
  void SetSavePathPrompt(std::function<std::string()> prompt) {
    prompts_.choose_save_path = std::move(prompt);
  }

  // Device changes from the topology from now on, scanned on the main thread; false when the
  // topology cannot be watched.
  bool WatchDevices(platform::UsbTopology& topology);

  // The commands of the buttons.
  void OnScan();
  void OnRead();
  void OnSaveAsInfo();
  void OnStop();
  // A storage unit arrived or left: a scan now, or after the running read.
  void OnDeviceChange();
  // True from a read's start until the window has taken its end.
  bool ReadRunning() const;

 private:
  void CreateControls();
  void OnButton(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnReadPoll(wxTimerEvent& event);
  // The model's report and drive list into the edit and the combo box.
  void ShowReport();
  void ShowDrives();
  void ShowMessage(const std::string& text, const std::string& caption);
  // The scan, read and save buttons take commands only while no read runs.
  void EnableCommands(bool enabled);
  // Runs `work` on the main thread: at once when called there, else queued.
  void OnMainThread(std::function<void()> work);

  Prompts prompts_;
  std::unique_ptr<CQuilletModel> model_;
  platform::TopologyWatchThread watch_;
  std::unique_ptr<wxTimer> read_poll_;
  wxTextCtrl* report_ = nullptr;
  wxComboBox* drives_ = nullptr;
};

}  // namespace viewer::window
