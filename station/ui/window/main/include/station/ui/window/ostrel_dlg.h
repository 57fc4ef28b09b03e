#pragma once

#include <wx/dialog.h>
#include <wx/event.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "station/ui/dialog_interfaces.h"
#include "station/ui/ostrel_app.h"
#include "station/ui/ostrel_dlg_model.h"

class wxButton;
class wxGauge;
class wxMenu;
class wxTimer;
class wxTimerEvent;
class wxCommandEvent;
class wxKeyEvent;
class wxContextMenuEvent;
class wxCloseEvent;
class wxMouseEvent;

// The station's one window: sixteen ports in two columns of eight, the buttons, the language
// radios and the setting summary, a thin view over COstrelDlgModel. It is the model's window side
// (IDialogHost): posted events, timers, questions and menus. Everything it does runs on the main
// thread; events from the ports' workers reach it through the toolkit's queue.
namespace station::ui::window {

class CColorEdit;
class CHoverButton;

// The four event types of the test-handler links, one per link family: a link's event crosses
// from its I/O thread to the window as one of them (the event in the command event's int).
wxDECLARE_EVENT(g_EVENT_HT3312, wxCommandEvent);
wxDECLARE_EVENT(g_EVENT_HT3309, wxCommandEvent);
wxDECLARE_EVENT(g_EVENT_EMAX, wxCommandEvent);
wxDECLARE_EVENT(g_EVENT_EMAXSoring, wxCommandEvent);

// Control ids (the window ids of the controls).
inline constexpr int kStatusEditBase = 1900;  // + port
inline constexpr int kPortButtonBase = 1920;  // + port, "01".."16"
inline constexpr int kProgressBase = 1940;    // + port
inline constexpr int kResultEditBase = 2001;  // + port
inline constexpr int kIdStart = 1;
inline constexpr int kIdExit = 2;
inline constexpr int kIdScan = 3;
inline constexpr int kIdSetting = 4;
inline constexpr int kIdConfigHub = 5;
inline constexpr int kIdStop = 6;
inline constexpr int kIdEnglish = 1048;
inline constexpr int kIdTraditional = 1050;
inline constexpr int kIdSimplified = 1051;
inline constexpr int kIdMAndH = 1101;
inline constexpr int kIdExeDisable = 1102;
inline constexpr int kIdHandlerButton = 1186;
inline constexpr int kIdAutodetect = 1245;
inline constexpr int kIdAutoMP = 1444;
inline constexpr int kIdRestartHub = 1445;
inline constexpr int kIdGroupFrame = 1355;
// The setting summary: labels and their captions.
inline constexpr int kIdSummaryLevel = 1096;
inline constexpr int kIdSummaryMode = 1097;
inline constexpr int kIdSummaryFlashType = 1098;
inline constexpr int kIdSummaryEcc = 1099;
inline constexpr int kIdSummaryFormatMode = 1100;
inline constexpr int kIdSummaryOptimum = 1103;
inline constexpr int kIdCaptionSortingMode = 1148;
inline constexpr int kIdCaptionSortingLevel = 1149;
inline constexpr int kIdCaptionFlashType = 1150;
inline constexpr int kIdCaptionEcc = 1151;
inline constexpr int kIdCaptionMode = 1152;
inline constexpr int kIdCaptionOptimum = 1153;
// The window's own context menu (what a system menu would offer).
inline constexpr int kCommandAbout = 0x10;
inline constexpr int kCommandConfigHub = 5;
// The Configuration menu's items, in the window's context menu (the toolkit refuses menu ids of
// 0x7FFF and above: these stand for the commands 32777-32785).
inline constexpr int kMenuHubOrder = 0x20;
inline constexpr int kMenuDeviceOrder = 0x21;
inline constexpr int kMenuSortingBoard = 0x22;
inline constexpr int kMenuSortingBoard2 = 0x23;
inline constexpr int kMenuSetPassword = 0x24;
// How long the exit waits for the ports' workers after stopping them (the clock's time).
inline constexpr uint32_t kExitWaitMs = 30000;

class COstrelDlg : public wxDialog, public IDialogHost {
 public:
  // How the window asks and tells: message boxes by default; tests answer from a script.
  struct Prompts {
    std::function<bool(const std::string& text, const std::string& caption)> ask_yes_no;
    std::function<void(const std::string& text, const std::string& caption)> show_message;
    // A popup menu (a port's or the window's): the chosen command, or wxID_NONE.
    std::function<int(const wxMenu& menu)> choose_from_menu;
    // The hub-configuration dialog over its model: true for OK.
    std::function<bool(CConfigManageDlg& dialog)> config_hub_dialog;
    // A file dialog: true with the chosen path.
    std::function<bool(const FileDialogRequest& request, std::string* path)> choose_file;
  };

  // Builds the controls and runs the set-up (part database, language, setting file, summary,
  // hub map). `prompts` left empty use message boxes.
  COstrelDlg(wxWindow* parent, COstrelApp& app, Prompts prompts = {});
  ~COstrelDlg() override;

  COstrelDlgModel& Model() { return *model_; }
  COstrelApp& App() { return app_; }

  // The language operations: the application's language, the captions, the result fonts.
  void OnLanguageEnglish();
  void OnLanguageTraditional();
  void OnLanguageSimplified();
  void ApplyLanguage();
  // The language id handed to the devices for their error texts: 0x409, 0x404 or 0x804.
  uint16_t ThreadLanguageId() const { return thread_language_; }

  // The summary labels, the caption and the boxes 1101/1102 from the model's summary.
  void RefreshSummary();
  // Port p's four controls from the model's display; ports >= 16 are ignored.
  void RedrawPort(uint32_t port);
  // The about box, modal.
  void ShowAboutBox();
  // Exit (button 2 and the window's close): true when the window has ended.
  bool Exit();
  // The pixel size of port p's result (status) font made by the last ApplyLanguage;
  // wxDefaultSize where the toolkit's default font was kept.
  wxSize ResultFontSize(uint32_t port) const { return result_font_sizes_[port]; }
  wxSize StatusFontSize(uint32_t port) const { return status_font_sizes_[port]; }
  // Called on the posting thread with every posted event before it is queued (tests hold a
  // port's worker there).
  void SetPostObserver(std::function<void(const DialogEvent&)> observer) {
    post_observer_ = std::move(observer);
  }
  // The bound of the exit's wait for the ports' workers (the clock's time).
  void SetExitWaitMs(uint32_t ms) { exit_wait_ms_ = ms; }
  // True while the timer of the id is armed.
  bool TimerRunning(uint32_t id) const;
  // True once the exit has let the window go (the model is gone then).
  bool HasEnded() const { return model_ == nullptr; }

  // IDialogHost.
  void Post(const DialogEvent& event) override;
  void SetTimer(uint32_t id, uint32_t ms) override;
  void KillTimer(uint32_t id) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void ShowPopupMenu(const station::ui::PopupMenu& menu) override;
  bool RunPasswordDialog(int32_t* access_level) override;
  bool RunSettingEditor(station::CProductionSetting* setting, int32_t access_level) override;
  void ShowPortList(uint32_t port, const std::vector<uint8_t>& id_map) override;
  void EnableButton(uint32_t id, bool enabled) override;
  void ShowHandlerButton(bool shown) override;
  void SetHandlerConnected(bool connected) override;

  // The test-handler events, each with the link's event number.
  virtual void OnHT3312Event(wxCommandEvent& event);
  virtual void OnHT3309Event(wxCommandEvent& event);
  virtual void OnEmaxEvent(wxCommandEvent& event);
  virtual void OnEmaxSortingEvent(wxCommandEvent& event);
  CHoverButton* HandlerButton() const { return handler_button_; }
  // True while the handler button shows the connected pictures.
  bool HandlerButtonConnected() const { return handler_button_connected_; }
  void SetCheckBox(uint32_t id, bool checked) override;
  void ShowDeviceInfo(uint32_t port) override;
  void ShowImParameter(uint32_t port, const station::port::CPortRecord& record) override;
  void RunSetPasswordDialog() override;
  bool RunConfigHubDialog(CConfigManageDlg* dialog) override;
  bool ChooseFile(const FileDialogRequest& request, std::string* path) override;

 private:
  void BindHandlerEvents();
  // A posted handler event as its family's event type; false for other events.
  bool QueueHandlerEvent(const DialogEvent& event);
  void CreateControls();
  wxSizer* CreatePort(uint32_t port);
  void SetUp();
  void OnPosted(const DialogEvent& event);
  void OnTimerTick(wxTimerEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnPortButtonClick(uint32_t port);
  void OnPortButtonUp(wxMouseEvent& event);
  void OnStatusEditDown(wxMouseEvent& event);
  void OnLanguageRadio(wxCommandEvent& event);
  void OnCheckBox(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnClose(wxCloseEvent& event);
  void RunCommand(int id);
  // Stops every port, waits for the workers (bounded), stops the timers and lets the model go.
  void ReleaseModel();
  // ReleaseModel, then the window ends (EndModal, or Destroy when shown modeless).
  void EndWindow();

  int ChooseFromMenu(wxMenu& menu, const wxPoint& where);
  void SetLanguage(uint32_t index, uint16_t language_id);
  void SetControlText(int id, uint32_t string_id);

  COstrelApp& app_;
  Prompts prompts_;
  std::unique_ptr<COstrelDlgModel> model_;
  uint16_t thread_language_ = 0x409;
  std::array<CColorEdit*, kPortCount> status_edits_{};
  std::array<wxButton*, kPortCount> port_buttons_{};
  std::array<wxGauge*, kPortCount> progress_bars_{};
  std::array<CColorEdit*, kPortCount> result_edits_{};
  std::array<wxSize, kPortCount> result_font_sizes_;
  std::array<wxSize, kPortCount> status_font_sizes_;
  CHoverButton* handler_button_ = nullptr;
  bool handler_button_connected_ = false;
  std::map<uint32_t, std::unique_ptr<wxTimer>> timers_;
  std::function<void(const DialogEvent&)> post_observer_;
  uint32_t exit_wait_ms_ = kExitWaitMs;
  // The keys held at the port button's last mouse click, for the click that follows.
  struct ClickKeys {
    bool from_mouse = false;
    bool ctrl = false;
    bool shift = false;
  };
  ClickKeys click_keys_;
};

}  // namespace station::ui::window
