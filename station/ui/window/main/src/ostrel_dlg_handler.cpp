// The test handler in the window: the four event types a link's event travels as, the link
// button 1186 with its pictures, and its click that opens the link again.
#include <wx/event.h>

#include "main_thread.h"
#include "station/ui/window/artwork.h"
#include "station/ui/window/hover_button.h"
#include "station/ui/window/ostrel_dlg.h"

namespace station::ui::window {

wxDEFINE_EVENT(g_EVENT_HT3312, wxCommandEvent);
wxDEFINE_EVENT(g_EVENT_HT3309, wxCommandEvent);
wxDEFINE_EVENT(g_EVENT_EMAX, wxCommandEvent);
wxDEFINE_EVENT(g_EVENT_EMAXSoring, wxCommandEvent);

// The four link events are bound without an id, so they match whatever id QueueHandlerEvent puts
// in the command. The button binding is limited to kIdHandlerButton, because other buttons in the
// window send wxEVT_BUTTON too.
void COstrelDlg::BindHandlerEvents() {
  Bind(g_EVENT_HT3312, &COstrelDlg::OnHT3312Event, this);
  Bind(g_EVENT_HT3309, &COstrelDlg::OnHT3309Event, this);
  Bind(g_EVENT_EMAX, &COstrelDlg::OnEmaxEvent, this);
  Bind(g_EVENT_EMAXSoring, &COstrelDlg::OnEmaxSortingEvent, this);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        if (model_ != nullptr) model_->ConnectHandler();
      },
      kIdHandlerButton);
}

// The return value tells Post which route the event took: true means it is queued as one of the
// four link types, false means nothing was queued and Post must deliver it itself. Of the event's
// data just handler_event travels, as the command's integer, so a receiver cannot read the port or
// colour.
bool COstrelDlg::QueueHandlerEvent(const DialogEvent& event) {
  // Any thread (a link's I/O thread): only the toolkit's queue is touched.
  wxEventType type = wxEVT_NULL;
  switch (event.kind) {
    case DialogEvent::Kind::kHandlerHT3312:
      type = g_EVENT_HT3312;
      break;
    case DialogEvent::Kind::kHandlerHT3309:
      type = g_EVENT_HT3309;
      break;
    case DialogEvent::Kind::kHandlerEmax:
      type = g_EVENT_EMAX;
      break;
    case DialogEvent::Kind::kHandlerEmaxSorting:
      type = g_EVENT_EMAXSoring;
      break;
    default:
      return false;
  }
  auto* command = new wxCommandEvent(type, GetId());
  command->SetInt(event.handler_event);
  QueueEvent(command);  // the queue owns it
  return true;
}

// Hands the integer on to the model and, unlike the other three receivers, leaves the summary
// labels as they are.
void COstrelDlg::OnHT3312Event(wxCommandEvent& event) {
  RequireMainThread("OnHT3312Event");
  if (model_ != nullptr) model_->OnHT3312Event(event.GetInt());
}

void COstrelDlg::OnHT3309Event(wxCommandEvent& event) {
  RequireMainThread("OnHT3309Event");
  if (model_ == nullptr) return;
  model_->OnHT3309Event(event.GetInt());
  RefreshSummary();  // a download changes the setting
}

void COstrelDlg::OnEmaxEvent(wxCommandEvent& event) {
  RequireMainThread("OnEmaxEvent");
  if (model_ == nullptr) return;
  model_->OnEmaxEvent(event.GetInt());
  RefreshSummary();
}

void COstrelDlg::OnEmaxSortingEvent(wxCommandEvent& event) {
  RequireMainThread("OnEmaxSortingEvent");
  if (model_ == nullptr) return;
  model_->OnEmaxSortingEvent(event.GetInt());
  RefreshSummary();
}

// Layout has to follow Show, since a sizer gives a hidden control no room and its neighbours must
// move when that changes.
void COstrelDlg::ShowHandlerButton(bool shown) {
  RequireMainThread("ShowHandlerButton");
  handler_button_->Show(shown);
  Layout();
  handler_button_->Refresh();
}

// Keeps the flag and the pictures in step: the state is stored first, then the matching set is
// loaded, masked and redrawn.
void COstrelDlg::SetHandlerConnected(bool connected) {
  RequireMainThread("SetHandlerConnected");
  handler_button_connected_ = connected;
  if (connected) {
    handler_button_->LoadBitmaps(kBitmapLinkConnected, kBitmapLinkConnected,
                                 kBitmapLinkConnectedDisabled);
  } else {
    handler_button_->LoadBitmaps(kBitmapLinkDisconnected, kBitmapLinkDisconnected,
                                 kBitmapLinkDisconnectedDisabled);
  }
  handler_button_->SetWhiteMask();
  handler_button_->Refresh();
}

}  // namespace station::ui::window
