/*
 * Holds three small windows: an editor for capacity bins, an editor for copy test settings, and a
 * read-only grid of flash IDs. The two editors turn a caller's record into display fields, build
 * controls from them, and on OK read the controls back and apply them to the record. An apply that
 * returns a note is a refusal: the note is shown and the window stays open. The records are held
 * by pointer, so they must outlive the dialogs.
 */
#include "station/ui/window/small_dialogs.h"

#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>

#include "dialog_parts.h"
#include "station/ui/device_creation.h"

namespace station::ui::window {
namespace {

// Stored colours are 0x00BBGGRR.
wxColour ColourOf(int32_t stored) {
  // Unsigned, so the shifts do not drag a sign bit along; the top byte is ignored. For example
  // 0x00102030 gives red 0x30, green 0x20 and blue 0x10.
  const auto value = static_cast<uint32_t>(stored);
  return wxColour(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The inverse of ColourOf for the low 24 bits: red 0x30, green 0x20, blue 0x10 give 0x00102030.
// Alpha is dropped and the top byte comes out zero.
int32_t StoredOf(const wxColour& colour) {
  return static_cast<int32_t>(colour.Red() | (colour.Green() << 8) | (colour.Blue() << 16));
}

// The colour is both input and output: it presets the dialog and is overwritten only on OK, so a
// false return leaves it as it was.
bool ChooseInColourDialog(wxWindow* parent, wxColour* colour) {
  wxColourData data;
  data.SetColour(*colour);
  wxColourDialog dialog(parent, &data);
  if (dialog.ShowModal() != wxID_OK) return false;
  *colour = dialog.GetColourData().GetColour();
  return true;
}

using parts::OrBoxes;
using parts::Utf8;

wxBoxSizer* OkCancelRow(wxDialog* dialog) {
  return parts::OkCancelRow(dialog, "OK", "Cancel");
}

}  // namespace

// fields_ is the working copy behind the window. Colour picks change it at once, while the texts
// and check boxes stay in their controls until Accept reads them. A null table shows the default
// fields, and OK then does nothing.
CCapacityBinDlg::CCapacityBinDlg(wxWindow* parent, CCapacityBinTable* table, int32_t a0_bin,
                                 NoteShower notes, ColourChooser chooser)
    : wxDialog(parent, wxID_ANY, "Capacity Bin Dialog"),
      table_(table),
      notes_(OrBoxes(this, std::move(notes))),
      chooser_(chooser ? std::move(chooser) : ColourChooser(ChooseInColourDialog)) {
  if (table_ != nullptr) fields_ = FillCapacityBins(*table_, a0_bin);
  // Two columns of ten bins.
  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  for (int half = 0; half < 2; ++half) {
    auto* grid = new wxFlexGridSizer(5, 4, 6);
    // Indexes count from 0 and labels from 1, so index 12 is "Bin 13" in the second column.
    // Control IDs are a base plus the index, which lets a bin's controls be found by number.
    for (int i = half * 10; i < half * 10 + 10; ++i) {
      grid->Add(new wxStaticText(this, wxID_ANY, wxString::Format("Bin %d", i + 1)), 0,
                wxALIGN_CENTER_VERTICAL);
      edits_[i] = new wxTextCtrl(this, kBinEditFirst + i, wxString::FromUTF8(fields_.megabytes[i]),
                                 wxDefaultPosition, FromDIP(wxSize(80, -1)));
      grid->Add(edits_[i], 0, wxALIGN_CENTER_VERTICAL);
      grid->Add(new wxStaticText(this, wxID_ANY, "MB"), 0, wxALIGN_CENTER_VERTICAL);
      fixed_[i] = new wxCheckBox(this, kBinFixFirst + i, "Fix Capacity");
      fixed_[i]->SetValue(fields_.fixed[i]);
      grid->Add(fixed_[i], 0, wxALIGN_CENTER_VERTICAL);
      swatches_[i] = new wxBitmapButton(this, kBinColourFirst + i, wxBitmap(24, 14));
      PaintSwatch(swatches_[i], fields_.colours[i]);
      grid->Add(swatches_[i], 0, wxALIGN_CENTER_VERTICAL);
    }
    columns->Add(grid, 0, wxALL, 10);
  }
  auto* a0_row = new wxBoxSizer(wxHORIZONTAL);
  auto* a0_label = new wxStaticText(this, kBinA0Label, "Bin A0");
  a0_row->Add(a0_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  // The slot after the last bin belongs to A0, so one index addresses every swatch.
  swatches_[kCapacityBinCount] = new wxBitmapButton(this, kBinA0Colour, wxBitmap(24, 14));
  PaintSwatch(swatches_[kCapacityBinCount], fields_.a0_colour);
  a0_row->Add(swatches_[kCapacityBinCount], 0, wxALIGN_CENTER_VERTICAL);
  // A0 is hidden rather than left out, so its swatch pointer is valid in any case. Hiding happens
  // before the sizer is fitted, so hidden items take no room.
  a0_label->Show(fields_.show_a0);
  swatches_[kCapacityBinCount]->Show(fields_.show_a0);
  // Built and kept hidden; it carries the record's upgrade flag through OK.
  upgrade_ = new wxCheckBox(this, kBinUpgradeCheck, "Upgrade");
  upgrade_->SetValue(fields_.upgrade);
  upgrade_->Hide();
  a0_row->Add(upgrade_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(columns, 0);
  column->Add(a0_row, 0, wxLEFT | wxRIGHT, 10);
  column->Add(OkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizerAndFit(column);
  // The bound is inclusive to reach the A0 slot. The index is captured by value because the loop
  // variable is gone when a click arrives.
  for (int i = 0; i <= kCapacityBinCount; ++i) {
    swatches_[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { PickColour(i); });
  }
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, wxID_OK);
  CentreOnParent();
}

void CCapacityBinDlg::PaintSwatch(wxBitmapButton* button, int32_t colour) {
  wxBitmap bitmap(FromDIP(wxSize(24, 14)));
  {
    // The inner scope ends the DC before the bitmap is used: a bitmap still selected into a memory
    // DC must not be handed to a control.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(ColourOf(colour)));
    dc.Clear();
  }
  button->SetBitmap(bitmap);
}

// Changes only fields_ and the swatch. The table sees the colour when Accept applies it, so Cancel
// needs no undo.
void CCapacityBinDlg::PickColour(int index) {
  int32_t& stored = index == kCapacityBinCount ? fields_.a0_colour : fields_.colours[index];
  wxColour colour = ColourOf(stored);
  if (!chooser_(this, &colour)) return;
  stored = StoredOf(colour);
  PaintSwatch(swatches_[index], stored);
}

bool CCapacityBinDlg::Accept() {
  if (table_ == nullptr) return false;
  // Starts from fields_ to bring the picked colours along, then takes texts and checks from the
  // controls. Working on a copy keeps a refused attempt out of fields_.
  CapacityBinFields fields = fields_;
  for (int i = 0; i < kCapacityBinCount; ++i) {
    fields.megabytes[i] = Utf8(edits_[i]->GetValue());
    fields.fixed[i] = fixed_[i]->GetValue();
  }
  fields.upgrade = upgrade_->GetValue();
  if (const auto note = ApplyCapacityBins(fields, table_)) {
    notes_(*note);
    return false;
  }
  CloseDialog(this, wxID_OK);
  return true;
}

CCopyTestDlg::CCopyTestDlg(wxWindow* parent, CProductionSetting* setting, NoteShower notes)
    : wxDialog(parent, wxID_ANY, "Copy Test Dialog"),
      setting_(setting),
      notes_(OrBoxes(this, std::move(notes))) {
  const CopyTestFields fields = setting_ != nullptr ? FillCopyTest(*setting_) : CopyTestFields{};
  auto* grid = new wxFlexGridSizer(3, 6, 8);
  // wxRB_GROUP starts a group that the Percentage button joins by lacking the flag, so selecting
  // one clears the other.
  by_capacity_ = new wxRadioButton(this, kCopyTestCapacityRadio, "Capacity", wxDefaultPosition,
                                   wxDefaultSize, wxRB_GROUP);
  megabytes_ = new wxTextCtrl(this, kCopyTestCapacityEdit, wxString::FromUTF8(fields.megabytes));
  grid->Add(by_capacity_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(megabytes_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "MB"), 0, wxALIGN_CENTER_VERTICAL);
  by_percentage_ = new wxRadioButton(this, kCopyTestPercentageRadio, "Percentage");
  percentage_ =
      new wxTextCtrl(this, kCopyTestPercentageEdit, wxString::FromUTF8(fields.percentage));
  grid->Add(by_percentage_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(percentage_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL);
  (fields.by_capacity ? by_capacity_ : by_percentage_)->SetValue(true);

  pattern_ = new wxChoice(this, kCopyTestPatternList);
  for (const char* name : kCopyTestPatterns) pattern_->Append(name);
  // Selections are positions in the name arrays, so the names must be appended first and their
  // order must match the stored numbers.
  pattern_->SetSelection(fields.pattern);
  test_type_ = new wxChoice(this, kCopyTestTypeList);
  for (const char* name : kCopyTestTypes) test_type_->Append(name);
  test_type_->SetSelection(fields.test_type);
  grid->Add(new wxStaticText(this, wxID_ANY, "Pattern"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(pattern_, 0, wxEXPAND);
  // Fills the third column, which holds the unit in the rows above; without it the next label
  // would land there.
  grid->AddSpacer(0);
  grid->Add(new wxStaticText(this, wxID_ANY, "Test type"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(test_type_, 0, wxEXPAND);
  grid->AddSpacer(0);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxALL, 10);
  column->Add(OkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizerAndFit(column);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, wxID_OK);
  CentreOnParent();
}

bool CCopyTestDlg::Accept() {
  if (setting_ == nullptr) return false;
  // The initialisers go by position and must follow the member order of CopyTestFields. Both texts
  // are passed on whichever radio button is set, and a list without a selection gives -1.
  const CopyTestFields fields{Utf8(megabytes_->GetValue()), Utf8(percentage_->GetValue()),
                              by_capacity_->GetValue(), pattern_->GetSelection(),
                              test_type_->GetSelection()};
  if (const auto note = ApplyCopyTest(fields, setting_)) {
    notes_(*note);
    return false;
  }
  CloseDialog(this, wxID_OK);
  return true;
}

CPortListDlg::CPortListDlg(wxWindow* parent, const std::vector<uint8_t>& id_map)
    : wxDialog(parent, wxID_ANY, "Dialog") {
  list_ = new wxListCtrl(this, kPortListView, wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL);
  list_->AppendColumn("", wxLIST_FORMAT_LEFT, FromDIP(40));
  for (int ce = 0; ce < kPortListCes; ++ce) {
    list_->AppendColumn(wxString::Format("CE%d", ce), wxLIST_FORMAT_LEFT, FromDIP(180));
  }
  PortListCells cells;
  // The counts are read from fixed positions inside the map, so a shorter one is not read at all.
  // The window then still shows its row and column names.
  if (id_map.size() >= kIdMapBufferSize) {
    cells = PortListTexts(id_map.data(), kIdMapTextLimit, id_map[kIdMapChannelsByte],
                          id_map[kIdMapCesByte], id_map[kIdMapLengthByte]);
  }
  for (int channel = 0; channel < kPortListChannels; ++channel) {
    const long row = list_->InsertItem(channel, wxString::Format("CH%d", channel));
    for (int ce = 0; ce < kPortListCes; ++ce) {
      // Column 0 holds the channel name, so chip enable 0 goes to column 1.
      list_->SetItem(row, ce + 1, wxString::FromUTF8(cells[channel][ce]));
    }
  }
  // Room for the name column, four chip enable columns and 8 spare: 40 + 720 + 8 = 768 wide,
  // scaled to the display.
  list_->SetMinSize(FromDIP(wxSize(40 + 4 * 180 + 8, 90)));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(list_, 1, wxEXPAND | wxALL, 10);
  // With the ID wxID_OK and no handler bound here, the button is closed by wxDialog's own
  // handling.
  auto* exit = new wxButton(this, wxID_OK, "Exit");
  column->Add(exit, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(column);
  exit->SetDefault();
  CentreOnParent();
}

bool RunCapacityBinDialog(wxWindow* parent, CCapacityBinTable* table, int32_t a0_bin) {
  CCapacityBinDlg dialog(parent, table, a0_bin);
  // Only a successful Accept ends the loop with wxID_OK, so true means the table has been updated.
  return dialog.ShowModal() == wxID_OK;
}

bool RunCopyTestDialog(wxWindow* parent, CProductionSetting* setting) {
  CCopyTestDlg dialog(parent, setting);
  return dialog.ShowModal() == wxID_OK;
}

void RunPortListDialog(wxWindow* parent, const std::vector<uint8_t>& id_map) {
  CPortListDlg dialog(parent, id_map);
  dialog.ShowModal();
}

}  // namespace station::ui::window
