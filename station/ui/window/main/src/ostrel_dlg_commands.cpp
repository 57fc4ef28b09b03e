// What the operator does in the main window: clicks on the ports and buttons, the keys, the
// window's context menu, the check boxes and the exit.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <iterator>
#include <utility>

#include "main_thread.h"
#include "station/ui/window/about_dialog.h"
#include "station/ui/window/color_edit.h"
#include "station/ui/window/ostrel_dlg.h"

namespace station::ui::window {

void COstrelDlg::OnButton(wxCommandEvent& event) {
  RequireMainThread("OnButton");
  RunCommand(event.GetId());
}

void COstrelDlg::RunCommand(int id) {
  if (model_ == nullptr) return;
  switch (id) {
    case kIdStart:
      model_->OnStart();
      break;
    case kIdScan:
      model_->OnScan();
      break;
    case kIdSetting:
      model_->OnSetting();
      RefreshSummary();
      break;
    case kIdExit:
      Exit();
      break;
    case kIdConfigHub:
      model_->OnConfigHub();
      break;
    case kIdStop:
      model_->OnStop();
      break;
    case kIdRestartHub:
      model_->OnRestartHub();
      break;
    default:
      break;
  }
}

void COstrelDlg::OnPortButtonUp(wxMouseEvent& event) {
  RequireMainThread("OnPortButtonUp");
  // The keys held when the button was let go, which is when it is clicked; read later, the
  // keyboard may have moved on.
  click_keys_ = ClickKeys{true, event.ControlDown(), event.ShiftDown()};
  event.Skip();
}

void COstrelDlg::OnPortButtonClick(uint32_t port) {
  RequireMainThread("OnPortButton");
  ClickKeys keys = click_keys_;
  click_keys_ = ClickKeys{};
  if (!keys.from_mouse) {
    // Pressed from the keyboard: the keys held now.
    const wxMouseState state = wxGetMouseState();
    keys = ClickKeys{false, state.ControlDown(), state.ShiftDown()};
  }
  if (model_ == nullptr || port >= kPortCount) return;
  model_->OnPortButton(port, keys.ctrl, keys.shift);
}

void COstrelDlg::OnStatusEditDown(wxMouseEvent& event) {
  RequireMainThread("OnStatusEditClick");
  event.Skip();
  if (model_ == nullptr) return;
  const int port = event.GetId() - kStatusEditBase;
  if (port >= 0 && port < static_cast<int>(kPortCount)) {
    model_->OnStatusEditClick(static_cast<uint32_t>(port));
  }
}

void COstrelDlg::OnCheckBox(wxCommandEvent& event) {
  RequireMainThread("OnCheckBox");
  if (model_ == nullptr) return;
  switch (event.GetId()) {
    case kIdMAndH:
      model_->SetMAndH(event.IsChecked());
      break;
    case kIdExeDisable:
      model_->SetExeDisable(event.IsChecked());
      break;
    case kIdAutodetect:
      model_->OnAutoDetect(event.IsChecked());
      break;
    case kIdAutoMP:
      model_->OnAutoMP(event.IsChecked());
      break;
    default:
      break;
  }
}

void COstrelDlg::OnCharHook(wxKeyEvent& event) {
  RequireMainThread("OnCharHook");
  const int key = event.GetKeyCode();
  if (key == WXK_ESCAPE) return;  // swallowed: Escape does not close the station
  if (event.GetModifiers() == wxMOD_NONE) {
    int command = 0;
    if (key == 'A') command = kIdStart;
    if (key == 'R') command = kIdScan;
    if (key == 'S') command = kIdSetting;
    if (command != 0) {
      // A key does what its button does, and nothing while the button is disabled.
      wxWindow* button = FindWindow(command);
      if (button != nullptr && button->IsEnabled()) RunCommand(command);
      return;
    }
  }
  event.Skip();
}

void COstrelDlg::OnContextMenu(wxContextMenuEvent& event) {
  RequireMainThread("OnContextMenu");
  // The window's own menu belongs to its background; a control keeps its own.
  if (event.GetEventObject() != this) {
    event.Skip();
    return;
  }
  wxMenu menu;
  menu.Append(kCommandAbout, "About Ostrel...");
  menu.Append(kCommandConfigHub, "Config Hub");
  // The Configuration menu: the hub types (the current one ticked) and its last item.
  auto* hub_types = new wxMenu;
  const std::pair<int, const char*> types[] = {{kMenuHubOrder, "By Hub Order"},
                                               {kMenuDeviceOrder, "By Device Order"},
                                               {kMenuSortingBoard, "By Sorting Board"},
                                               {kMenuSortingBoard2, "By Sorting Board2"}};
  for (uint32_t i = 0; i < std::size(types); ++i) {
    hub_types->AppendRadioItem(types[i].first, types[i].second);
    if (app_.ConfigHubType() == i) hub_types->Check(types[i].first, true);
  }
  menu.AppendSubMenu(hub_types, "Config. Hub Type");
  menu.Append(kMenuSetPassword, "Erase All");
  wxPoint where = event.GetPosition();
  where = where == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(where);
  const int chosen = ChooseFromMenu(menu, where);
  if (chosen == kCommandAbout) {
    ShowAboutBox();
    return;
  }
  if (model_ == nullptr) return;
  const std::pair<int, uint32_t> commands[] = {{kCommandConfigHub, station::ui::kCommandConfigHub},
                                               {kMenuHubOrder, kCommandHubTypeHubOrder},
                                               {kMenuDeviceOrder, kCommandHubTypeDeviceOrder},
                                               {kMenuSortingBoard, kCommandHubTypeSortingBoard},
                                               {kMenuSortingBoard2, kCommandHubTypeSortingBoard2},
                                               {kMenuSetPassword, kCommandSetPassword}};
  for (const auto& [item, command] : commands) {
    if (item == chosen) model_->OnConfigurationCommand(command);
  }
}

void COstrelDlg::ShowAboutBox() {
  RequireMainThread("ShowAboutBox");
  CAboutDlg about(this, app_.GetAppPath(), app_.GetVersionTitle());
  about.ShowModal();
}

bool COstrelDlg::Exit() {
  RequireMainThread("Exit");
  if (model_ == nullptr) return true;
  if (!model_->OnCancel()) return false;
  EndWindow();
  return true;
}

void COstrelDlg::ReleaseModel() {
  if (model_ == nullptr) return;
  // Every port stopped and its worker waited for before anything they use goes: the model (and
  // with it the part database) outlives every worker it can wait for.
  model_->Shutdown(exit_wait_ms_);
  for (auto& [id, timer] : timers_) timer->Stop();
  model_.reset();
}

void COstrelDlg::EndWindow() {
  ReleaseModel();
  if (IsModal()) {
    EndModal(wxID_CANCEL);
  } else {
    Destroy();
  }
}

void COstrelDlg::OnClose(wxCloseEvent& event) {
  RequireMainThread("OnClose");
  if (Exit()) return;
  if (event.CanVeto()) {
    event.Veto();
    return;
  }
  // A close that cannot be refused: the ports are stopped all the same.
  EndWindow();
}

}  // namespace station::ui::window
