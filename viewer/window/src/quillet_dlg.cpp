#include "viewer/window/quillet_dlg.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/font.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace viewer::window {

namespace {

// The window's size in dialog units, as the dialog was laid out.
constexpr int kWidthDialogUnits = 279;
constexpr int kHeightDialogUnits = 303;

// The window is touched only on the main thread: a worker that reaches it is a fault, ended at
// once with the entry point it came through rather than left to corrupt the toolkit.
void RequireMainThread(const char* entry_point) {
  if (wxIsMainThread()) return;
  std::fprintf(stderr, "CQuilletDlg::%s called off the main thread\n", entry_point);
  std::abort();
}

// The report's lines end in "\r\n"; the toolkit's edit breaks lines at '\n' alone.
wxString EditText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return wxString::FromUTF8(lines);
}

}  // namespace

CQuilletDlg::CQuilletDlg(wxWindow* parent, const std::string& folder, QuilletDriveSource source,
                         QuilletLanguage language, Prompts prompts)
    : wxDialog(parent, wxID_ANY, kViewerCaption, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
      prompts_(std::move(prompts)),
      model_(std::make_unique<CQuilletModel>(std::move(source), folder)),
      read_poll_(std::make_unique<wxTimer>(this)) {
  // Calibri 10 is the dialog's face. Where the system lacks it, its font matching draws the
  // nearest face it has (Carlito, made to Calibri's metrics, where installed; else the default
  // sans face), so the layout keeps its proportions.
  SetFont(wxFontInfo(10).FaceName("Calibri"));
  CreateControls();
  FindWindow(kIdScan)->SetLabel(wxString::FromUTF8(QuilletString(kStringScan, language)));
  FindWindow(kIdRead)->SetLabel(wxString::FromUTF8(QuilletString(kStringRead, language)));
  FindWindow(kIdGroup)->SetLabel(wxString::FromUTF8(QuilletString(kStringGroup, language)));
  model_->LoadSettings();
  // The read's worker reports through these: what it changed reaches the controls on the main
  // thread.
  model_->SetReportCallback([this] { OnMainThread([this] { ShowReport(); }); });
  model_->SetMessageCallback([this](const std::string& text, const std::string& caption) {
    OnMainThread([this, text, caption] { ShowMessage(text, caption); });
  });
  Bind(wxEVT_BUTTON, &CQuilletDlg::OnButton, this);
  Bind(wxEVT_CHAR_HOOK, &CQuilletDlg::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &CQuilletDlg::OnClose, this);
  Bind(wxEVT_TIMER, &CQuilletDlg::OnReadPoll, this);
}

CQuilletDlg::~CQuilletDlg() {
  watch_.Stop();
  read_poll_->Stop();
  // The model stops its read and waits for the worker; what the worker still posts is dropped
  // with this window's queue.
  model_->Stop();
  model_.reset();
}

void CQuilletDlg::CreateControls() {
  auto* group = new wxStaticBox(this, kIdGroup, "MP Info");
  auto* group_sizer = new wxStaticBoxSizer(group, wxVERTICAL);
  report_ = new wxTextCtrl(group, kIdReport, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
  // The report's columns are set with tabs: characters of one width keep them in line.
  report_->SetFont(wxFontInfo(report_->GetFont().GetPointSize()).Family(wxFONTFAMILY_TELETYPE));
  group_sizer->Add(report_, 1, wxEXPAND | wxALL, 4);

  drives_ = new wxComboBox(this, kIdDrives, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                           nullptr, wxCB_READONLY | wxCB_DROPDOWN);
  auto* scan = new wxButton(this, kIdScan, "SCAN");
  auto* read = new wxButton(this, kIdRead, "Read");
  auto* stop = new wxButton(this, kIdStop, "Stop");
  // Save As Info is built and never shown; Cancel only carries the window's id 2.
  auto* save = new wxButton(this, kIdSaveAsInfo, "Save As Info");
  auto* cancel = new wxButton(this, kIdCancel, "Cancel");
  save->Hide();
  cancel->Hide();
  scan->SetDefault();

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(drives_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(scan, 0, wxRIGHT, 6);
  row->Add(read, 0, wxRIGHT, 6);
  row->Add(stop, 0);
  row->Add(save, 0);
  row->Add(cancel, 0);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(group_sizer, 1, wxEXPAND | wxALL, 8);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(top);
  SetClientSize(ConvertDialogToPixels(wxSize(kWidthDialogUnits, kHeightDialogUnits)));
  Layout();
  Centre();
}

bool CQuilletDlg::WatchDevices(platform::UsbTopology& topology) {
  RequireMainThread("WatchDevices");
  // A disk or CD-ROM unit came or went: the list is scanned again on the main thread.
  return watch_.Start(topology, [this](const std::vector<platform::TopologyEvent>& events) {
    for (const platform::TopologyEvent& event : events) {
      if (event.kind == platform::NodeKind::kDisk || event.kind == platform::NodeKind::kCdrom) {
        CallAfter([this] { OnDeviceChange(); });
        return;
      }
    }
  });
}

void CQuilletDlg::OnMainThread(std::function<void()> work) {
  if (wxIsMainThread()) {
    work();
    return;
  }
  CallAfter([work = std::move(work)] { work(); });
}

void CQuilletDlg::OnButton(wxCommandEvent& event) {
  RequireMainThread("OnButton");
  switch (event.GetId()) {
    case kIdScan:
      OnScan();
      break;
    case kIdRead:
      OnRead();
      break;
    case kIdSaveAsInfo:
      OnSaveAsInfo();
      break;
    case kIdStop:
      OnStop();
      break;
    default:
      // Cancel is never shown; Enter and the like end nothing.
      break;
  }
}

void CQuilletDlg::OnCharHook(wxKeyEvent& event) {
  RequireMainThread("OnCharHook");
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
    case WXK_F12:
      // Swallowed: Escape never closes the viewer.
      return;
    case WXK_CONTROL:
      // From now on every read leaves its dump file.
      model_->KeepDump();
      break;
    default:
      break;
  }
  event.Skip();
}

void CQuilletDlg::OnClose(wxCloseEvent& /*event*/) {
  RequireMainThread("OnClose");
  read_poll_->Stop();
  model_->Stop();
  model_->WaitForRead();
  if (IsModal()) {
    EndModal(wxID_CANCEL);
  } else {
    Destroy();
  }
}

void CQuilletDlg::OnScan() {
  RequireMainThread("OnScan");
  if (ReadRunning()) return;
  model_->Scan();
  ShowDrives();
  ShowReport();
}

void CQuilletDlg::OnDeviceChange() {
  RequireMainThread("OnDeviceChange");
  // During a read the model keeps the change for after it; the poll shows the new list then.
  model_->OnDeviceChange();
  if (!ReadRunning()) ShowDrives();
}

void CQuilletDlg::OnRead() {
  RequireMainThread("OnRead");
  if (ReadRunning()) return;
  const int selection = drives_->GetSelection();
  if (selection == wxNOT_FOUND) return;
  if (!model_->Read(static_cast<size_t>(selection))) return;
  EnableCommands(false);
  read_poll_->Start(kReadPollMs);
}

void CQuilletDlg::OnReadPoll(wxTimerEvent& /*event*/) {
  RequireMainThread("OnReadPoll");
  if (model_->reading()) return;
  read_poll_->Stop();
  // Joins the ended worker and carries out a device change that came meanwhile.
  model_->WaitForRead();
  ShowDrives();
  ShowReport();
  EnableCommands(true);
}

bool CQuilletDlg::ReadRunning() const {
  return read_poll_->IsRunning();
}

void CQuilletDlg::OnSaveAsInfo() {
  RequireMainThread("OnSaveAsInfo");
  if (ReadRunning()) return;
  const int selection = drives_->GetSelection();
  if (selection == wxNOT_FOUND) return;
  std::string path;
  if (prompts_.choose_save_path) {
    path = prompts_.choose_save_path();
  } else {
    wxFileDialog dialog(this, wxEmptyString, wxEmptyString, wxEmptyString, " (*.bin)|*.bin",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) {
      path = dialog.GetPath().utf8_string();
      if (!std::filesystem::path(path).has_extension()) path += ".bin";
    }
  }
  if (path.empty()) return;
  model_->SaveAsInfo(static_cast<size_t>(selection), path);
  ShowReport();
}

void CQuilletDlg::OnStop() {
  RequireMainThread("OnStop");
  model_->Stop();
}

void CQuilletDlg::EnableCommands(bool enabled) {
  for (int id : {kIdScan, kIdRead, kIdSaveAsInfo}) FindWindow(id)->Enable(enabled);
}

void CQuilletDlg::ShowDrives() {
  const std::vector<std::string>& items = model_->combo_items();
  bool same = drives_->GetCount() == items.size();
  for (size_t i = 0; same && i < items.size(); ++i) {
    same = drives_->GetString(static_cast<unsigned>(i)).utf8_string() == items[i];
  }
  if (!same) {
    drives_->Clear();
    for (const std::string& item : items) drives_->Append(wxString::FromUTF8(item));
  }
  if (model_->selected() < items.size()) {
    drives_->SetSelection(static_cast<int>(model_->selected()));
  }
}

void CQuilletDlg::ShowReport() {
  const wxString text = EditText(model_->report());
  const wxString shown = report_->GetValue();
  if (text == shown) return;
  if (text.StartsWith(shown) && !shown.empty()) {
    // Appended at the end, as the lines come, with the end in view.
    report_->AppendText(text.Mid(shown.length()));
  } else {
    report_->ChangeValue(text);
    report_->ShowPosition(report_->GetLastPosition());
  }
}

void CQuilletDlg::ShowMessage(const std::string& text, const std::string& caption) {
  RequireMainThread("ShowMessage");
  if (prompts_.show_message) {
    prompts_.show_message(text, caption);
    return;
  }
  const long icon = caption.empty() ? wxICON_INFORMATION : wxICON_ERROR;
  wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | icon, this);
}

}  // namespace viewer::window
