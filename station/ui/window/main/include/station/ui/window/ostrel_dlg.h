#pragma once

#include <wx/dialog.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "station/ui/dialog_interfaces.h"
#include "station/ui/ostrel_app.h"
#include "station/ui/ostrel_dlg_model.h"

class wxButton;
class wxGauge;
class wxTimer;
class wxTimerEvent;

// The station's one window: sixteen ports in two columns of eight, the buttons, the language
// radios and the setting summary, a thin view over COstrelDlgModel. It is the model's window side
// (IDialogHost): posted events, timers, questions and menus. Everything it does runs on the main
// thread; events from the ports' workers reach it through the toolkit's queue.
namespace station::ui::window {

class CColorEdit;
class CHoverButton;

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

class COstrelDlg : public wxDialog, public IDialogHost {
 public:
  // How the window asks and tells: message boxes by default; tests answer from a script.
  struct Prompts {
    std::function<bool(const std::string& text, const std::string& caption)> ask_yes_no;
    std::function<void(const std::string& text, const std::string& caption)> show_message;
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

  // IDialogHost.
  void Post(const DialogEvent& event) override;
  void SetTimer(uint32_t id, uint32_t ms) override;
  void KillTimer(uint32_t id) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void ShowPopupMenu(const PopupMenu& menu) override;
  bool RunPasswordDialog(int32_t* access_level) override;
  bool RunSettingEditor(station::CProductionSetting* setting, int32_t access_level) override;
  void ShowPortList(uint32_t port, const std::vector<uint8_t>& id_map) override;
  void EnableButton(uint32_t id, bool enabled) override;

 private:
  COstrelApp& app_;
  Prompts prompts_;
  std::unique_ptr<COstrelDlgModel> model_;
  uint16_t thread_language_ = 0x409;
};

}  // namespace station::ui::window
