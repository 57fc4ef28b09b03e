#pragma once

#include <string>

#include "station/ui/ostrel_app.h"
#include "station/ui/window/ostrel_dlg.h"

// The operator program on the window toolkit: the application object's services with message
// boxes and the main window, and the program's run from its main.
namespace station::ui::window {

class WxAppServices : public PlatformAppServices {
 public:
  using PlatformAppServices::PlatformAppServices;
  void ShowMessage(const std::string& text) override;
  // Builds COstrelDlg, calls OnWindowCreated, runs it modally until it closes, then destroys it.
  void RunMainWindow(COstrelApp& app) override;

 protected:
  // How the window asks and tells; empty: message boxes.
  virtual COstrelDlg::Prompts WindowPrompts() { return {}; }
  // Called with the built window before it runs; a driver of the station hooks in here.
  virtual void OnWindowCreated(COstrelDlg& /*window*/) {}
};

// Starts the toolkit, puts the key store beside the program (unless one is set already), runs
// COstrelApp's start-up (the window until it closes) and its shutdown, and stops the toolkit.
// The shutdown's exit code; 1 with a message naming the cause when the toolkit cannot start, 2
// when an argument is left that is not the toolkit's (told with `usage`, when given).
int RunOstrel(int argc, char** argv, WxAppServices& services, const char* usage = nullptr);

}  // namespace station::ui::window
