// The viewer's start-up services on the window toolkit and the host.
#include <wx/msgdlg.h>

#include <cstdio>

#include "platform/program_folder.h"
#include "platform/system_language.h"
#include "platform/usb_topology.h"
#include "viewer/window/quillet_app.h"
#include "viewer/window/quillet_dlg.h"

namespace viewer::window {

std::string WxQuilletServices::ProgramFolder() {
  return platform::ProgramFolder();
}

// Passes no parent window, since start-up can report before the main window exists.
void WxQuilletServices::ShowMessage(const std::string& text, const std::string& caption) {
  wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK);
}

void WxQuilletServices::RunMainWindow(const std::string& folder) {
  // Lives on the stack, which works because the dialog runs modally: its close handler then ends
  // the modal loop instead of calling Destroy.
  CQuilletDlg window(nullptr, folder, HostDriveSource(),
                     QuilletLanguageOf(platform::SystemLanguageId()));
  // A failed watch does not stop the viewer, as the scan button still refreshes the list.
  if (!window.WatchDevices(platform::CurrentUsbTopology())) {
    std::fprintf(stderr, "quillet: device changes cannot be watched; press SCAN after a change\n");
  }
  window.ShowModal();
}

}  // namespace viewer::window
