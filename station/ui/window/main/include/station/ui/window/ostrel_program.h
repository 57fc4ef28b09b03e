#pragma once

#include <string>

#include "station/ui/ostrel_app.h"

// The operator program on the window toolkit: the application object's services with message
// boxes and the main window, and the program's run from its main.
namespace station::ui::window {

class COstrelDlg;

class WxAppServices : public PlatformAppServices {
 public:
  using PlatformAppServices::PlatformAppServices;
  void ShowMessage(const std::string& text) override;
  // Builds COstrelDlg, calls OnWindowCreated, runs it modally until it closes, then destroys it.
  void RunMainWindow(COstrelApp& app) override;

 protected:
  // Called with the built window before it runs; the station's drivers hook in here.
  virtual void OnWindowCreated(COstrelDlg& window);
};

// Starts the toolkit, runs COstrelApp's start-up (the window until it closes) and its shutdown,
// stops the toolkit; the shutdown's exit code. 1 with a message when the toolkit cannot start
// (no display).
int RunOstrel(int argc, char** argv, WxAppServices& services);

}  // namespace station::ui::window
