// quillet: reads a produced drive's production record back.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstring>

#include "viewer/window/quillet_app.h"

namespace {

constexpr const char* kUsage =
    "usage: quillet\n"
    "  Reads the production record of a drive the station produced: pick the drive's letter,\n"
    "  press READ, and the window shows its flash ID, production date and version, firmware,\n"
    "  capacity, serial number and the sorting results of each die. Runs once per machine, only\n"
    "  with bin/ and SETTING.SET beside the program (Encryption, ScanSoftECC and ShowBadBlock of\n"
    "  its section [Config]). Holding Ctrl keeps the dump file idbt_info.bin after the reads.\n"
    "  Needs a display.\n";

// The toolkit's application object: the program's work is CQuilletApp's, run from main.
class QuilletToolkitApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(QuilletToolkitApp);

int main(int argc, char** argv) {
  // Every other argument is the toolkit's (--display and the like).
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr,
                 "quillet: the window toolkit did not start: no display (set DISPLAY, or run "
                 "under xvfb-run)\n");
    return 1;
  }
  // The toolkit took its own options (--display and the like); the program takes none.
  if (wxTheApp->argc > 1) {
    std::fprintf(stderr, "quillet: %s is no option of the program\n%s",
                 static_cast<const char*>(wxTheApp->argv[1].utf8_str()), kUsage);
    wxEntryCleanup();
    return 2;
  }
  int code = 0;
  {
    viewer::window::WxQuilletServices services;
    viewer::window::CQuilletApp app(services);
    const viewer::window::CQuilletApp::Start start = app.InitInstance();
    code = start == viewer::window::CQuilletApp::Start::kLockFailed ? 1 : 0;
  }
  wxEntryCleanup();
  return code;
}
