/*
 * Puts the flash settings held by a model on screen and takes the user's edits back into it. A
 * table of drop-down fields drives building, showing and reading, and widgets are looked up by
 * window id instead of being kept in members. The bound events run through one cycle: read the
 * controls into the model, let the model react, then repaint from the model. Fill loads a record
 * into the model and shows it, and Apply reads the controls once more before the model writes to
 * the record.
 */
#include "station/ui/window/flash_page.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace station::ui::window {
namespace {

// Ties a drop-down's window id to its caption and to the DropList it mirrors. A row added to the
// table is built, shown and read by the same loops.
struct ListField {
  int id;
  uint32_t label;  // 0: no label
  DropList FlashControls::*member;
};

// Row order is screen order. The grid has four columns and a row here takes two cells, so two
// lists share a line: channel and CE come first. Nine rows fill 18 cells, which leaves the
// smart-capacity box in the third cell of the fifth line.
constexpr ListField kLists[] = {
    {IDC_FL_CHANNEL, IDS_CHANNEL, &FlashControls::channel},
    {IDC_FL_CE, IDS_CE, &FlashControls::ce},
    {IDC_FL_TIMING_MODE, IDS_TIMING_MODE, &FlashControls::timing_mode},
    {IDC_FL_SCAN_TYPE, IDS_SCAN_TYPE, &FlashControls::scan_type},
    {IDC_FL_SORTING_MODE, IDS_SORTING_MODE, &FlashControls::sorting_mode},
    {IDC_FL_SORTING_LEVEL, IDS_SORTING_LEVEL, &FlashControls::sorting_level},
    {IDC_FL_ECC, IDS_ECC_SETTING, &FlashControls::ecc},
    {IDC_FL_ECC_TUNING, IDS_ECC_TUNING, &FlashControls::ecc_tuning},
    {IDC_FL_OPTIMUM, IDS_OPTIMUM, &FlashControls::optimum},
};

// The position in this array is the capacity setting itself: it goes to OnCapacityRadio and comes
// back as capacity_setting. The captions below must keep the same order.
constexpr int kCapacityRadios[] = {IDC_FL_CAPACITY_AUTO, IDC_FL_CAPACITY_BIN, IDC_FL_CAPACITY_FIX};
constexpr uint32_t kCapacityTexts[] = {IDS_AUTO_CALCULATE, IDS_BIN, IDS_FIX_CAPACITY};

std::vector<std::string> Texts(const DropList& list) {
  std::vector<std::string> texts;
  for (const ListItem& item : list.items) texts.push_back(item.text);
  return texts;
}

}  // namespace

CFlashPage::CFlashPage(wxWindow* parent, const CStringTable& strings, int level, int32_t real_ecc,
                       FlashPartLister parts)
    : wxPanel(parent, wxID_ANY), model_(strings, level, real_ecc, std::move(parts)) {
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* force = new wxBoxSizer(wxHORIZONTAL);
  force->Add(new wxCheckBox(this, IDC_FL_FORCE_ID, PageText(strings, IDS_FORCE_FLASH_ID)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  force->Add(new wxChoice(this, IDC_FL_VENDOR, wxDefaultPosition, wxSize(120, -1)), 0, wxRIGHT, 8);
  force->Add(new wxChoice(this, IDC_FL_PART, wxDefaultPosition, wxSize(220, -1)), 1);
  top->Add(force, 0, wxEXPAND | wxALL, 6);

  auto* grid = new wxFlexGridSizer(4, 4, 12);
  grid->AddGrowableCol(1);
  grid->AddGrowableCol(3);
  for (const ListField& f : kLists) {
    grid->Add(new wxStaticText(this, wxID_ANY, PageText(strings, f.label)), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxChoice(this, f.id, wxDefaultPosition, wxSize(150, -1)), 1, wxEXPAND);
  }
  grid->Add(new wxCheckBox(this, IDC_FL_SMART_CAPACITY, PageText(strings, IDS_SMART_CAPACITY)), 0,
            wxALIGN_CENTER_VERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 6);

  auto* capacity = new wxStaticBoxSizer(
      new wxStaticBox(this, IDC_FL_CAPACITY_GROUP, PageText(strings, IDS_CAPACITY_SETTING)),
      wxHORIZONTAL);
  wxWindow* box = capacity->GetStaticBox();
  for (int i = 0; i < 3; ++i) {
    wxRadioButton* radio =
        capacity_radios_.Add(box, kCapacityRadios[i], PageText(strings, kCapacityTexts[i]));
    // The index is captured by value because the handler runs long after the loop has ended.
    radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
      Handle([this, i] { model_.OnCapacityRadio(i); });
      // Index 1 is the bin radio. The opener runs after Handle, so the model already holds the
      // choice when it starts; until an opener is set, the click just selects the radio.
      if (i == 1 && open_bins_) open_bins_();
    });
    capacity->Add(radio, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  }
  capacity_radios_.Close(box);
  capacity->Add(
      new wxTextCtrl(box, IDC_FL_FIX_SIZE, wxEmptyString, wxDefaultPosition, wxSize(100, -1)), 0,
      wxALIGN_CENTER_VERTICAL | wxALL, 4);
  capacity->Add(new wxStaticText(box, wxID_ANY, "MB"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  top->Add(capacity, 0, wxEXPAND | wxALL, 6);
  SetSizer(top);

  // Command events travel from a control up to its parent, so the page can bind them by id. Lists
  // without a handler here, such as channel or ECC, are picked up by the next ReadControls.
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent& event) {
        Handle([this, &event] { model_.OnForceIdClicked(event.IsChecked()); });
      },
      IDC_FL_FORCE_ID);
  Bind(
      wxEVT_CHOICE,
      [this](wxCommandEvent& event) {
        // The handler also gets the record from the last Fill, beside the new selection.
        Handle([this, &event] { model_.OnScanTypeChanged(event.GetSelection(), filled_); });
      },
      IDC_FL_SCAN_TYPE);
  Bind(
      wxEVT_CHOICE,
      [this](wxCommandEvent& event) {
        Handle([this, &event] { model_.OnOptimumChanged(event.GetSelection()); });
      },
      IDC_FL_OPTIMUM);
  Bind(
      wxEVT_CHOICE,
      [this](wxCommandEvent& event) {
        Handle([this, &event] { model_.OnVendorChanged(event.GetSelection()); });
      },
      IDC_FL_VENDOR);
  Bind(
      wxEVT_CHOICE,
      [this](wxCommandEvent& event) {
        Handle([this, &event] { model_.OnPartChanged(event.GetSelection()); });
      },
      IDC_FL_PART);
  // Must come last: ShowModel looks up the controls by id and uses the results without a null
  // test.
  ShowModel();
}

void CFlashPage::Fill(const CProductionSetting& record) {
  filled_ = record;
  model_.Fill(record);
  ShowModel();
}

// Repaints the whole page from the model, so edits not yet read back are overwritten. Callers that
// follow a user action must run ReadControls first, as Handle does.
void CFlashPage::ShowModel() {
  const FlashControls& c = model_.Controls();
  for (const ListField& f : kLists) {
    const DropList& list = c.*f.member;
    SyncChoice(static_cast<wxChoice*>(FindWindow(f.id)), Texts(list), list.selection);
  }
  SyncChoice(static_cast<wxChoice*>(FindWindow(IDC_FL_VENDOR)), Texts(c.vendor),
             c.vendor.selection);
  SyncChoice(static_cast<wxChoice*>(FindWindow(IDC_FL_PART)), Texts(c.part), c.part.selection);
  static_cast<wxCheckBox*>(FindWindow(IDC_FL_FORCE_ID))->SetValue(c.force_id);
  static_cast<wxCheckBox*>(FindWindow(IDC_FL_SMART_CAPACITY))->SetValue(c.smart_capacity);
  capacity_radios_.Select(c.capacity_setting);
  // ChangeValue sends no text event, so a repaint does not look like typing.
  static_cast<wxTextCtrl*>(FindWindow(IDC_FL_FIX_SIZE))->ChangeValue(Utf8(c.fix_size_mb));

  // Lists without a flag here, such as scan type and sorting mode, are left as they are.
  const FlashEnables& e = model_.Enables();
  FindWindow(IDC_FL_VENDOR)->Enable(e.vendor);
  FindWindow(IDC_FL_PART)->Enable(e.part);
  FindWindow(IDC_FL_CHANNEL)->Enable(e.channel);
  FindWindow(IDC_FL_CE)->Enable(e.ce);
  FindWindow(IDC_FL_ECC)->Enable(e.ecc);
  FindWindow(IDC_FL_ECC_TUNING)->Enable(e.ecc_tuning);
  FindWindow(IDC_FL_FIX_SIZE)->Enable(e.fix_size);
  FindWindow(IDC_FL_SMART_CAPACITY)->Enable(e.smart_capacity);
}

// Copies selections and values but not the list items, which come from the model. The capacity
// radios are not read either: their state reaches the model through OnCapacityRadio. A list with
// nothing selected gives -1.
void CFlashPage::ReadControls() {
  FlashControls& c = model_.Controls();
  for (const ListField& f : kLists) {
    (c.*f.member).selection = static_cast<wxChoice*>(FindWindow(f.id))->GetSelection();
  }
  c.vendor.selection = static_cast<wxChoice*>(FindWindow(IDC_FL_VENDOR))->GetSelection();
  c.part.selection = static_cast<wxChoice*>(FindWindow(IDC_FL_PART))->GetSelection();
  c.force_id = static_cast<wxCheckBox*>(FindWindow(IDC_FL_FORCE_ID))->GetValue();
  c.smart_capacity = static_cast<wxCheckBox*>(FindWindow(IDC_FL_SMART_CAPACITY))->GetValue();
  c.fix_size_mb = FromWx(static_cast<wxTextCtrl*>(FindWindow(IDC_FL_FIX_SIZE))->GetValue());
}

// Reading comes first, so the handler sees the current state of the page and the repaint does not
// wipe out text typed since the last event.
void CFlashPage::Handle(const std::function<void()>& handler) {
  ReadControls();
  handler();
  ShowModel();
}

// The size box and several lists raise no handled event, so their latest values enter the model
// only through this read.
bool CFlashPage::Apply(CProductionSetting& record) {
  ReadControls();
  return Accepted(this, shower_, model_.Apply(record));
}

}  // namespace station::ui::window
