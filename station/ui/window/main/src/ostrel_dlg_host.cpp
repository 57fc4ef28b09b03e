// The window side of the model (IDialogHost): posted events onto the main thread, timers,
// message boxes, popup menus and the dialogs the commands open.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <algorithm>

#include "main_thread.h"
#include "station/ui/window/config_manage_dlg.h"
#include "station/ui/window/device_info_dialog.h"
#include "station/ui/window/im_parameter_window.h"
#include "station/ui/window/ostrel_dlg.h"
#include "station/ui/window/password_dialogs.h"
#include "station/ui/window/setting_editor_window.h"
#include "station/ui/window/small_dialogs.h"

namespace station::ui::window {

namespace {

// The id of a popup menu's first item.
constexpr int kFirstMenuItem = 1;

}  // namespace

// The observer runs on the caller's own thread and before anything is queued, so one that blocks
// holds the posting thread right here. Both routes after it end in the window's event queue, which
// is what lets a worker call this without waiting for the main thread.
void COstrelDlg::Post(const DialogEvent& event) {
  // Any thread: the toolkit's queue is the only thing touched here.
  if (post_observer_) post_observer_(event);
  if (QueueHandlerEvent(event)) return;
  // The lambda copies the event, because the caller's reference may be gone by the time the main
  // thread runs it.
  CallAfter([this, event] { OnPosted(event); });
}

void COstrelDlg::OnPosted(const DialogEvent& event) {
  RequireMainThread("OnPosted");
  // Events still queued when the exit let the model go find nothing to do.
  if (model_ == nullptr) return;
  // The model handles the event before the window redraws, so RedrawPort and RefreshSummary show
  // the state after the change and not the one before it.
  model_->OnDialogEvent(event);
  switch (event.kind) {
    case DialogEvent::Kind::kPortChanged:
    case DialogEvent::Kind::kStatusTextColour:
    case DialogEvent::Kind::kStatusBackColour:
    case DialogEvent::Kind::kResultTextColour:
      RedrawPort(event.port);
      break;
    case DialogEvent::Kind::kSummaryChanged:
      RefreshSummary();
      break;
    case DialogEvent::Kind::kCloseWindow:
      // The handler asked the station to close: as the Exit button, question included.
      Exit();
      break;
    default:
      break;
  }
}

// One timer object per id is made on first use and kept in the map. Calling this again for a
// running timer restarts it with the new interval. The timer repeats until KillTimer stops it, and
// an interval of 0 is raised to 1 ms.
void COstrelDlg::SetTimer(uint32_t id, uint32_t ms) {
  RequireMainThread("SetTimer");
  std::unique_ptr<wxTimer>& timer = timers_[id];
  if (timer == nullptr) timer = std::make_unique<wxTimer>(this, static_cast<int>(id));
  timer->Start(static_cast<int>(std::max<uint32_t>(ms, 1)));
}

// Stops the timer but leaves its object in the map for the next SetTimer; an id that was never set
// is ignored.
void COstrelDlg::KillTimer(uint32_t id) {
  RequireMainThread("KillTimer");
  const auto found = timers_.find(id);
  if (found != timers_.end()) found->second->Stop();
}

bool COstrelDlg::TimerRunning(uint32_t id) const {
  const auto found = timers_.find(id);
  return found != timers_.end() && found->second->IsRunning();
}

void COstrelDlg::OnTimerTick(wxTimerEvent& event) {
  RequireMainThread("OnTimer");
  if (model_ != nullptr) model_->OnTimer(static_cast<uint32_t>(event.GetId()));
}

// The prompts_ hook, when set, answers in place of the message box, so a question can be settled
// without a modal window.
bool COstrelDlg::AskYesNo(const std::string& text, const std::string& caption) {
  RequireMainThread("AskYesNo");
  if (prompts_.ask_yes_no) return prompts_.ask_yes_no(text, caption);
  return wxMessageBox(wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()),
                      wxYES_NO | wxICON_EXCLAMATION, this) == wxYES;
}

void COstrelDlg::ShowMessage(const std::string& text, const std::string& caption) {
  RequireMainThread("ShowMessage");
  if (prompts_.show_message) {
    prompts_.show_message(text, caption);
    return;
  }
  wxMessageBox(wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()), wxOK, this);
}

// A menu closed without a choice gives wxID_NONE, a negative number, which ShowPopupMenu's range
// check turns into no command.
int COstrelDlg::ChooseFromMenu(wxMenu& menu, const wxPoint& where) {
  if (prompts_.choose_from_menu) return prompts_.choose_from_menu(menu);
  return GetPopupMenuSelectionFromUser(menu, where);
}

// Maps the popup's items to menu ids by position and back again: the third item, index 2, is
// appended as id 3, and a choice of 3 gives 3 - 1 = 2, whose command goes to the model.
void COstrelDlg::ShowPopupMenu(const station::ui::PopupMenu& popup) {
  RequireMainThread("ShowPopupMenu");
  if (popup.port >= kPortCount || port_buttons_[popup.port] == nullptr) return;
  // The toolkit's menu ids stop below the commands' ids: items are numbered by position.
  wxMenu menu;
  for (size_t i = 0; i < popup.items.size(); ++i) {
    const int item = kFirstMenuItem + static_cast<int>(i);
    menu.Append(item, wxString::FromUTF8(popup.items[i].text.c_str()));
    menu.Enable(item, popup.items[i].enabled);
  }
  // At the button's lower left corner.
  const wxRect button = port_buttons_[popup.port]->GetRect();
  const int chosen = ChooseFromMenu(menu, wxPoint(button.GetLeft(), button.GetBottom() + 1));
  const int index = chosen - kFirstMenuItem;
  // The menu runs its own event loop, so model_ is tested after it closes and not before it opens.
  if (index < 0 || index >= static_cast<int>(popup.items.size()) || model_ == nullptr) return;
  // The prompts_ hook can return an item that the real menu would not let the user pick, hence
  // this second test of the enabled flag.
  if (!popup.items[static_cast<size_t>(index)].enabled) return;
  model_->OnMenuCommand(popup.items[static_cast<size_t>(index)].command);
}

bool COstrelDlg::RunPasswordDialog(int32_t* access_level) {
  RequireMainThread("RunPasswordDialog");
  // The window:: prefix is needed: inside the class the plain name finds this method, not the free
  // function.
  return window::RunPasswordDialog(this, app_.Values().PSType, app_.Language(), access_level);
}

bool COstrelDlg::RunSettingEditor(station::CProductionSetting* setting, int32_t access_level) {
  RequireMainThread("RunSettingEditor");
  SettingEditorServices services;
  services.app = &app_;
  services.set_setting_file_path = [this](const std::string& path) {
    app_.SetSettingFilePath(path);
  };
  services.set_check_dqs = [this](bool flag) { return app_.SetCheckDQS(flag); };
  services.read_serial_counter = [this] { return model_->SerialCounter(); };
  services.set_serial_counter = [this](const std::string& counter) {
    model_->SetSerialCounter(counter);
  };
  return RunSettingEditorDialog(this, setting, access_level, std::move(services));
}

void COstrelDlg::ShowPortList(uint32_t /*port*/, const std::vector<uint8_t>& id_map) {
  RequireMainThread("ShowPortList");
  RunPortListDialog(this, id_map);
}

void COstrelDlg::EnableButton(uint32_t id, bool enabled) {
  RequireMainThread("EnableButton");
  if (wxWindow* button = FindWindow(static_cast<int>(id))) button->Enable(enabled);
}

// wxDynamicCast gives null for a missing control and for one of another class, so such ids are
// ignored. SetValue sends no checkbox event, so the command behind the box does not run.
void COstrelDlg::SetCheckBox(uint32_t id, bool checked) {
  RequireMainThread("SetCheckBox");
  if (auto* box = wxDynamicCast(FindWindow(static_cast<int>(id)), wxCheckBox)) {
    box->SetValue(checked);
  }
}

void COstrelDlg::ShowDeviceInfo(uint32_t port) {
  RequireMainThread("ShowDeviceInfo");
  if (model_ == nullptr) return;
  ShowDeviceInfoDialog(this, *model_, port, app_.ProgramFolder());
}

void COstrelDlg::ShowImParameter(uint32_t /*port*/, const station::port::CPortRecord& record) {
  RequireMainThread("ShowImParameter");
  station::UsbPortRecord drive;
  drive.valid = 1;
  drive.device_path = record.device_path;
  drive.device_node = record.device_node;
  RunImParameterDialog(this, drive);
}

void COstrelDlg::RunSetPasswordDialog() {
  RequireMainThread("RunSetPasswordDialog");
  window::RunSetPasswordDialog(this, app_.Values().PSType, app_.Language());
}

bool COstrelDlg::RunConfigHubDialog(CConfigManageDlg* dialog) {
  RequireMainThread("RunConfigHubDialog");
  if (prompts_.config_hub_dialog) return prompts_.config_hub_dialog(*dialog);
  return RunConfigManageDialog(this, dialog);
}

bool COstrelDlg::ChooseFile(const FileDialogRequest& request, std::string* path) {
  RequireMainThread("ChooseFile");
  if (prompts_.choose_file) return prompts_.choose_file(request, path);
  // "label|pattern||" is the toolkit's wildcard with the closing bars dropped.
  std::string wildcard = request.filter;
  while (!wildcard.empty() && wildcard.back() == '|') wildcard.pop_back();
  // The overwrite question belongs to the save style alone; opening uses the plain style.
  const long style = request.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : wxFD_OPEN;
  wxFileDialog chooser(this, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                       wxString::FromUTF8(wildcard), style);
  // On cancel *path keeps whatever the caller had in it.
  if (chooser.ShowModal() != wxID_OK) return false;
  wxString chosen = chooser.GetPath();
  // The default extension for a name typed without one.
  if (request.save && !request.default_extension.empty() && wxFileName(chosen).GetExt().empty()) {
    // The dot is added here, so default_extension must come without one: "unit" with "dat" becomes
    // "unit.dat", while "unit.bin" is left alone.
    chosen += "." + wxString::FromUTF8(request.default_extension);
  }
  *path = chosen.utf8_string();
  return true;
}

}  // namespace station::ui::window
