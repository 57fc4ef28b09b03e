#include "station/ui/window/ostrel_program.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <cstdio>

#include "platform/key_store.h"
#include "platform/program_folder.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui::window {
namespace {

// The toolkit's application object: the program's work is COstrelApp's, run from RunOstrel.
class OstrelToolkitApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace
}  // namespace station::ui::window

using OstrelToolkitApp = station::ui::window::OstrelToolkitApp;
wxIMPLEMENT_APP_NO_MAIN(OstrelToolkitApp);

namespace station::ui::window {

void WxAppServices::ShowMessage(const std::string& text) {
  wxMessageBox(wxString::FromUTF8(text), kApplicationCaption, wxOK);
}

void WxAppServices::RunMainWindow(COstrelApp& app) {
  COstrelDlg window(nullptr, app, WindowPrompts());
  OnWindowCreated(window);
  window.ShowModal();
}

int RunOstrel(int argc, char** argv, WxAppServices& services, const char* usage) {
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr,
                 "ostrel: the window toolkit did not start: no display (set DISPLAY, or run "
                 "under xvfb-run)\n");
    return 1;
  }
  // The toolkit took its own options (--display and the like); the program takes none.
  if (wxTheApp->argc > 1) {
    std::fprintf(stderr, "ostrel: %s is no option of the program\n%s",
                 static_cast<const char*>(wxTheApp->argv[1].utf8_str()),
                 usage != nullptr ? usage : "");
    wxEntryCleanup();
    return 2;
  }
  // The station's registry values live beside the program.
  if (platform::KeyStoreFolder().empty()) platform::SetKeyStoreFolder(platform::ProgramFolder());
  int code = 0;
  {
    COstrelApp app(services);
    app.InitInstance();
    code = app.ExitInstance();
  }
  wxEntryCleanup();
  return code;
}

}  // namespace station::ui::window
