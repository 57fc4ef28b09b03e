// The main window's controls and their layout, its set-up over the model and what it draws of
// the model: the summary and each port's four controls.
#include "station/ui/window/ostrel_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/gbsizer.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <climits>
#include <cstdio>
#include <iterator>

#include "main_thread.h"
#include "station/ui/window/artwork.h"
#include "station/ui/window/color_edit.h"
#include "station/ui/window/hover_button.h"

namespace station::ui::window {

namespace {

// Control sizes in pixels: a port row is its button, its status edit over its progress bar, and
// its result edit.
constexpr int kPortButtonWidth = 64;
constexpr int kStatusWidth = 330;
constexpr int kStatusHeight = 50;
constexpr int kProgressHeight = 6;
constexpr int kResultWidth = 130;
constexpr int kRowHeight = kStatusHeight + kProgressHeight + 2;
constexpr int kGap = 4;
constexpr int kSummaryLabelWidth = 110;

wxString Utf8(const std::string& text) {
  return wxString::FromUTF8(text.c_str());
}

// The summary labels in the header's two lines, each after its caption.
struct SummaryField {
  int caption_id;
  int label_id;
};
constexpr SummaryField kFirstLine[] = {{kIdCaptionSortingLevel, kIdSummaryLevel},
                                       {kIdCaptionSortingMode, kIdSummaryMode},
                                       {kIdCaptionEcc, kIdSummaryEcc},
                                       {kIdCaptionOptimum, kIdSummaryOptimum}};
constexpr SummaryField kSecondLine[] = {{kIdCaptionMode, kIdSummaryFormatMode},
                                        {kIdCaptionFlashType, kIdSummaryFlashType}};

// The edit's text and colours; the edit gives its colours to the text it holds and to later text.
void DrawEdit(CColorEdit* edit, const std::string& text, uint32_t text_colour,
              uint32_t back_colour) {
  if (edit == nullptr) return;
  const wxString value = Utf8(text);
  if (edit->GetValue() != value) edit->ChangeValue(value);
  if (edit->TextColor() != text_colour) edit->SetTextColor(text_colour);
  if (edit->BkColor() != back_colour) edit->SetBkColor(back_colour);
}

}  // namespace

COstrelDlg::COstrelDlg(wxWindow* parent, COstrelApp& app, Prompts prompts)
    : wxDialog(parent, wxID_ANY, kApplicationCaption, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
      app_(app),
      prompts_(std::move(prompts)) {
  result_font_sizes_.fill(wxDefaultSize);
  status_font_sizes_.fill(wxDefaultSize);
  SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial"));
  // Escape neither closes nor cancels: only Exit ends the station.
  SetEscapeId(wxID_NONE);
  CreateControls();
  model_ = std::make_unique<COstrelDlgModel>(app_, *this);
  SetUp();
}

// The model stops its ports and waits for their workers before the controls they post to go.
COstrelDlg::~COstrelDlg() {
  ReleaseModel();
}

wxSizer* COstrelDlg::CreatePort(uint32_t port) {
  char number[4];
  std::snprintf(number, sizeof number, "%02u", port + 1);
  port_buttons_[port] = new wxButton(this, kPortButtonBase + static_cast<int>(port), number,
                                     wxDefaultPosition, wxSize(kPortButtonWidth, kRowHeight));
  port_buttons_[port]->SetMinSize(wxSize(kPortButtonWidth, kRowHeight));
  port_buttons_[port]->Disable();
  port_buttons_[port]->Bind(wxEVT_LEFT_UP, &COstrelDlg::OnPortButtonUp, this);
  status_edits_[port] =
      new CColorEdit(this, kStatusEditBase + static_cast<int>(port), wxTE_MULTILINE);
  status_edits_[port]->SetMinSize(wxSize(kStatusWidth, kStatusHeight));
  progress_bars_[port] = new wxGauge(this, kProgressBase + static_cast<int>(port), 100,
                                     wxDefaultPosition, wxSize(kStatusWidth, kProgressHeight));
  progress_bars_[port]->SetMinSize(wxSize(kStatusWidth, kProgressHeight));
  result_edits_[port] = new CColorEdit(this, kResultEditBase + static_cast<int>(port));
  result_edits_[port]->SetMinSize(wxSize(kResultWidth, kRowHeight));

  auto* status = new wxBoxSizer(wxVERTICAL);
  status->Add(status_edits_[port], 1, wxEXPAND);
  status->Add(progress_bars_[port], 0, wxEXPAND | wxTOP, 2);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(port_buttons_[port], 0, wxEXPAND);
  row->Add(status, 1, wxEXPAND | wxLEFT, kGap);
  row->Add(result_edits_[port], 0, wxEXPAND | wxLEFT, kGap);
  status_edits_[port]->Bind(wxEVT_LEFT_DOWN, &COstrelDlg::OnStatusEditDown, this);
  return row;
}

void COstrelDlg::CreateControls() {
  // Header: the setting summary in its group, the languages and the check boxes.
  auto* group = new wxStaticBox(this, kIdGroupFrame, wxEmptyString);
  auto* group_sizer = new wxStaticBoxSizer(group, wxHORIZONTAL);
  // Two lines of caption and label pairs; the second line's last label (the flash type, a part
  // with its ID, counts and identification) spans the rest of the line.
  auto* lines = new wxGridBagSizer(kGap, kGap);
  constexpr int kColumns = 8;
  auto add_field = [&](const SummaryField& field, int row, int column, int span) {
    lines->Add(new wxStaticText(this, field.caption_id, wxEmptyString), wxGBPosition(row, column),
               wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
    auto* label = new wxStaticText(this, field.label_id, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxST_NO_AUTORESIZE);
    label->SetMinSize(wxSize(kSummaryLabelWidth, -1));
    label->SetForegroundColour(ColourFromColorref(kColourBlue));
    lines->Add(label, wxGBPosition(row, column + 1), wxGBSpan(1, span),
               wxALIGN_CENTER_VERTICAL | wxEXPAND);
  };
  int column = 0;
  for (const SummaryField& field : kFirstLine) {
    add_field(field, 0, column, 1);
    column += 2;
  }
  column = 0;
  for (const SummaryField& field : kSecondLine) {
    const bool last = &field == &kSecondLine[std::size(kSecondLine) - 1];
    add_field(field, 1, column, last ? kColumns - column - 1 : 1);
    column += 2;
  }
  group_sizer->Add(lines, 1, wxALL | wxALIGN_CENTER_VERTICAL, kGap);
  handler_button_ = new CHoverButton(this, kIdHandlerButton);
  group_sizer->Add(handler_button_, 0, wxALL | wxALIGN_CENTER_VERTICAL, kGap);

  auto* languages = new wxBoxSizer(wxVERTICAL);
  languages->Add(
      new wxRadioButton(this, kIdEnglish, "English", wxDefaultPosition, wxDefaultSize, wxRB_GROUP));
  languages->Add(new wxRadioButton(this, kIdTraditional, Utf8("繁體中文")));
  languages->Add(new wxRadioButton(this, kIdSimplified, Utf8("简体中文")));
  for (int id : {kIdEnglish, kIdTraditional, kIdSimplified}) {
    Bind(wxEVT_RADIOBUTTON, &COstrelDlg::OnLanguageRadio, this, id);
  }

  auto* boxes = new wxBoxSizer(wxVERTICAL);
  auto* m_and_h = new wxCheckBox(this, kIdMAndH, "M && H");
  m_and_h->Hide();
  boxes->Add(m_and_h);
  boxes->Add(new wxCheckBox(this, kIdExeDisable, "Exe. Disable"));
  auto* autodetect = new wxCheckBox(this, kIdAutodetect, "Autodetect");
  autodetect->Hide();
  boxes->Add(autodetect);
  boxes->Add(new wxCheckBox(this, kIdAutoMP, "AutoMP"));
  for (int id : {kIdMAndH, kIdExeDisable, kIdAutodetect, kIdAutoMP}) {
    Bind(wxEVT_CHECKBOX, &COstrelDlg::OnCheckBox, this, id);
  }

  auto* header = new wxBoxSizer(wxHORIZONTAL);
  header->Add(group_sizer, 1, wxEXPAND);
  header->Add(languages, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 3 * kGap);
  header->Add(boxes, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 3 * kGap);

  // The ports: 1-8 in the left column, 9-16 in the right one.
  auto* ports = new wxBoxSizer(wxHORIZONTAL);
  for (uint32_t column = 0; column < 2; ++column) {
    auto* rows = new wxBoxSizer(wxVERTICAL);
    for (uint32_t row = 0; row < kPortCount / 2; ++row) {
      rows->Add(CreatePort(column * (kPortCount / 2) + row), 0, wxEXPAND | wxBOTTOM, kGap);
    }
    ports->Add(rows, 1, column == 0 ? wxRIGHT : wxLEFT, 2 * kGap);
  }
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent& event) {
        OnPortButtonClick(static_cast<uint32_t>(event.GetId() - kPortButtonBase));
      },
      kPortButtonBase, kPortButtonBase + static_cast<int>(kPortCount) - 1);

  // The commands.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (int id : {kIdStart, kIdScan, kIdSetting, kIdStop, kIdConfigHub, kIdRestartHub}) {
    auto* button = new wxButton(this, id, id == kIdRestartHub ? "Restart Hub\nDevice" : "");
    button->SetMinSize(wxSize(110, 44));
    buttons->Add(button, 0, wxRIGHT, 2 * kGap);
    Bind(wxEVT_BUTTON, &COstrelDlg::OnButton, this, id);
  }
  buttons->AddStretchSpacer();
  auto* exit = new wxButton(this, kIdExit, "");
  exit->SetMinSize(wxSize(110, 44));
  buttons->Add(exit);
  Bind(wxEVT_BUTTON, &COstrelDlg::OnButton, this, kIdExit);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(header, 0, wxEXPAND | wxALL, 2 * kGap);
  top->Add(ports, 1, wxEXPAND | wxLEFT | wxRIGHT, 2 * kGap);
  top->Add(buttons, 0, wxEXPAND | wxALL, 2 * kGap);
  SetSizer(top);

  Bind(wxEVT_TIMER, &COstrelDlg::OnTimerTick, this);
  Bind(wxEVT_CHAR_HOOK, &COstrelDlg::OnCharHook, this);
  Bind(wxEVT_CONTEXT_MENU, &COstrelDlg::OnContextMenu, this);
  Bind(wxEVT_CLOSE_WINDOW, &COstrelDlg::OnClose, this);
  BindHandlerEvents();
}

void COstrelDlg::SetUp() {
  SetIcon(StationIcon());
  // The handler link's button: disconnected pictures, hidden, until the model's set-up has
  // opened the link the station's VendorIndex chooses.
  SetHandlerConnected(false);
  handler_button_->Hide();
  // The model's part: part database, setting file, summary, hub map, sort board; between the
  // part database and the setting file, the language of the application object with its
  // captions and fonts (laid out first, since the fonts follow the edits' sizes).
  model_->OnInitDialog([this] {
    GetSizer()->SetSizeHints(this);
    switch (app_.GetLanguageIndex()) {
      case 1:
        OnLanguageTraditional();
        break;
      case 2:
        OnLanguageSimplified();
        break;
      default:
        OnLanguageEnglish();
        break;
    }
  });

  const station::StationConfigValues& values = app_.Values();
  FindWindow(kIdAutodetect)->Hide();
  auto* auto_mp = static_cast<wxCheckBox*>(FindWindow(kIdAutoMP));
  auto_mp->Show(values.AutoMPDetectSec != 0);
  auto_mp->SetValue(model_->AutoMPTicked());

  RefreshSummary();
  GetSizer()->SetSizeHints(this);
  Layout();
  // Arrivals and removals of drives reach the window through the model's watch.
  if (!model_->StartTopologyWatch()) {
    std::fprintf(stderr,
                 "the station watches no drive arrivals: its USB topology gives no events\n");
  }
}

void COstrelDlg::RefreshSummary() {
  RequireMainThread("RefreshSummary");
  if (model_ == nullptr) return;
  const SettingSummary& summary = model_->Summary();
  const std::pair<int, const std::string*> labels[] = {{kIdSummaryLevel, &summary.level},
                                                       {kIdSummaryMode, &summary.mode},
                                                       {kIdSummaryFlashType, &summary.flash_type},
                                                       {kIdSummaryEcc, &summary.ecc},
                                                       {kIdSummaryFormatMode, &summary.format_mode},
                                                       {kIdSummaryOptimum, &summary.optimum}};
  for (const auto& [id, text] : labels) {
    if (wxWindow* label = FindWindow(id)) label->SetLabel(Utf8(*text));
  }
  if (!summary.caption.empty()) SetTitle(Utf8(summary.caption));
  FindWindow(kIdMAndH)->Show(summary.m_and_h_visible);
  FindWindow(kIdExeDisable)->Show(summary.exe_disable_visible);
  Layout();
}

void COstrelDlg::RedrawPort(uint32_t port) {
  RequireMainThread("RedrawPort");
  if (port >= kPortCount || model_ == nullptr) return;
  const PortDisplay display = model_->Display(port);
  DrawEdit(status_edits_[port], display.status_text, display.status_text_colour,
           display.status_back_colour);
  DrawEdit(result_edits_[port], display.result_text, display.result_text_colour,
           display.result_back_colour);
  if (wxGauge* progress = progress_bars_[port]) {
    // The toolkit's range is an int: a wider one is scaled down with the value.
    uint64_t range = display.progress_high > display.progress_low
                         ? display.progress_high - display.progress_low
                         : 1;
    uint64_t value =
        display.progress > display.progress_low ? display.progress - display.progress_low : 0;
    while (range > INT_MAX) {
      range >>= 1;
      value >>= 1;
    }
    progress->SetRange(static_cast<int>(range));
    progress->SetValue(static_cast<int>(value < range ? value : range));
  }
  if (wxButton* button = port_buttons_[port]) button->Enable(display.button_enabled);
}

}  // namespace station::ui::window
