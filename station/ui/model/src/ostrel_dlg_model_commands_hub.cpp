// The hub configuration command: the hub-configuration dialog's choice carried out (import,
// export, reset of the hub and port map) and the ports rescanned for the new map.
#include <filesystem>
#include <fstream>

#include "station/device/debug_print.h"
#include "station/device/hub_config_file.h"
#include "station/ui/config_manage_dlg_model.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

namespace {

constexpr const char* kOpenFail = "Open file fail!";
constexpr const char* kCopyFail = "Copy File file fail!";

// The stream is opened only to prove that reading works and closes at once; the file may still
// change before it is copied.
bool Readable(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && std::ifstream(path).is_open();
}

bool CopyOver(const std::string& from, const std::string& to) {
  std::error_code error;
  // Copying a file onto itself counts as done, where copy_file would report an error. If the
  // target does not exist yet, this test is false and the copy goes ahead.
  if (std::filesystem::equivalent(from, to, error)) return true;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error);
}

}  // namespace

// Refused while any worker runs, since the ports are about to be renumbered. A failed import or
// export returns before the rescan, but a cancelled dialog or file choice still goes on to it and
// marks the configuration as changed.
void COstrelDlgModel::OnConfigHub() {
  if (!AllPortsIdle()) {
    host_.ShowMessage("There are devices still running", "Warning");
    return;
  }
  CConfigManageDlg dialog;
  dialog.configType = app_.ConfigHubType();
  dialog.resetOnClose = app_.Values().ResetConfigHub != 0 ? 1 : 0;
  if (host_.RunConfigHubDialog(&dialog)) {
    station::DebugPrint("ConfigType Select :%d , DeviceSet :%d , ResetHub : %d\n",
                        static_cast<int>(dialog.configType), static_cast<int>(dialog.action),
                        static_cast<int>(dialog.resetOnClose));
    switch (dialog.action) {
      case CConfigManageDlg::kImport:
        if (!ImportHubConfig()) return;
        break;
      case CConfigManageDlg::kExport:
        if (!ExportHubConfig()) return;
        break;
      case CConfigManageDlg::kReset:
        // All ports are stopped before the map they were numbered by is blanked.
        for (uint32_t port = 0; port < kPortCount; ++port) StopDevice(port);
        ResetHubMap();
        // The dialog's type and reset choice are applied only with a reset; import and export
        // leave both as they were.
        app_.SetConfigHubType(dialog.configType);
        app_.SetResetConfigHub(dialog.resetOnClose);
        break;
      default:
        break;
    }
  }
  hubs_.Refresh();
  OnRescanPorts();
  hub_config_changed_ = true;
}

// Returns true when the user cancels, so the caller carries on as after a success; false means
// that a message was shown.
bool COstrelDlgModel::ImportHubConfig() {
  std::string chosen;
  if (!host_.ChooseFile({false, "INI", "INI file (*.ini)|*.ini||"}, &chosen)) return true;
  if (!Readable(chosen)) {
    host_.ShowMessage(kOpenFail, "");
    return false;
  }
  if (!CopyOver(chosen, app_.ProgramFolder() + kHubImportCopy)) {
    host_.ShowMessage(kCopyFail, "");
    return false;
  }
  // Remembered before the chosen file is opened, because opening it changes which file the hub
  // list works on.
  const std::string own = hubs_.GetConfigPath();
  if (!hubs_.OpenConfig(chosen) || !hubs_.SaveConfigAs(own)) {
    // The station's own file stays current whatever happened; the old map is read back.
    hubs_.OpenConfig(own);
    host_.ShowMessage(kCopyFail, "");
    return false;
  }
  return true;
}

// Copies the station's file as it stands on disk, so map changes not yet saved are left out.
// Choosing that same file as the target succeeds through CopyOver's first test.
bool COstrelDlgModel::ExportHubConfig() {
  std::string chosen;
  if (!host_.ChooseFile({true, "ini", "config hub file (*.ini)|*.ini;*.pd1||"}, &chosen)) {
    return true;
  }
  const std::string own = hubs_.GetConfigPath();
  if (!Readable(own)) {
    host_.ShowMessage(kOpenFail, "");
    return false;
  }
  if (!CopyOver(own, chosen)) {
    host_.ShowMessage(kCopyFail, "");
    return false;
  }
  return true;
}

// The file's keys and the map in memory both go: clearing only memory would let the old entries
// return the next time the file is opened.
void COstrelDlgModel::ResetHubMap() {
  station::BlankHubMapKeys(hubs_.GetConfigPath());
  hubs_.Clear();
}

}  // namespace station::ui
