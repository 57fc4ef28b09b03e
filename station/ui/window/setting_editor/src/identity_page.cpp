/*
 * Edits the USB identity strings and the serial number setting through a model. Two tables of text
 * fields and one of radios drive how controls are made, filled and read, with windows found by id.
 * Fill pushes a record through the model to the screen. Choosing a serial radio reads the
 * controls, tells the model and repaints, which also updates what is enabled or visible. Apply
 * reads the controls and lets the model write the record.
 */
#include "station/ui/window/identity_page.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/valtext.h>

namespace station::ui::window {
namespace {

// Describes a captioned text box and the string it mirrors. Building, showing and reading walk the
// same tables, so a new row needs no further code on this page.
struct TextField {
  int id;
  int label_id;
  uint32_t string_id;  // 0: the fixed caption
  const char* caption;
  std::string IdentityControls::*member;
};

constexpr TextField kIdentityFields[] = {
    {IDC_ID_VID, wxID_ANY, 0, "VID", &IdentityControls::vid},
    {IDC_ID_PID, wxID_ANY, 0, "PID", &IdentityControls::pid},
    {IDC_ID_BCD, wxID_ANY, 0, "BCD", &IdentityControls::bcd},
    {IDC_ID_MANUFACTURER, IDC_ID_LABEL_MANUFACTURER, IDS_MANUFACTURER, "",
     &IdentityControls::manufacturer},
    {IDC_ID_PRODUCT, IDC_ID_LABEL_PRODUCT, IDS_PRODUCT_STRING, "", &IdentityControls::product},
    {IDC_ID_DEVICE_ID, IDC_ID_LABEL_DEVICE_ID, IDS_DEVICE_ID, "", &IdentityControls::device_id},
    {IDC_ID_MANUFACTURER_ID, IDC_ID_LABEL_MANUFACTURER_ID, IDS_MANUFACTURER_ID, "",
     &IdentityControls::manufacturer_id},
};

// Kept apart from the identity fields because these two rows go below the radios, in the serial
// number box.
constexpr TextField kSerialFields[] = {
    {IDC_ID_SN_START, IDC_ID_LABEL_SN_START, IDS_SN_START, "", &IdentityControls::sn_start},
    {IDC_ID_SN_END, IDC_ID_LABEL_SN_END, IDS_SN_END, "", &IdentityControls::sn_end},
};

struct RadioField {
  int id;
  uint32_t string_id;
  SerialRadio radio;
};

// The position of a row is the index given to serial_radios_.Select, and the buttons are added in
// this same order. Reordering the table moves both together.
constexpr RadioField kRadios[] = {
    {IDC_ID_RADIO_NO_SN, IDS_NO_SN, SerialRadio::kNoSn},
    {IDC_ID_RADIO_RANDOM, IDS_RANDOM, SerialRadio::kRandom},
    {IDC_ID_RADIO_FIXED, IDS_FIXED, SerialRadio::kFixed},
    {IDC_ID_RADIO_INCREASE, IDS_INCREASE, SerialRadio::kIncrease},
    {IDC_ID_RADIO_MAC_INCREASE, IDS_MAC_INCREASE, SerialRadio::kMacIncrease},
};

// Adds a caption cell and an edit cell for a field, so the grid must have two columns for the
// pairs to line up.
void AddTextRows(wxWindow* parent, wxFlexGridSizer* grid, const CStringTable& strings,
                 const TextField* fields, size_t count, long style = 0) {
  for (size_t i = 0; i < count; ++i) {
    const TextField& f = fields[i];
    // A zero string id takes the literal caption, as for VID; otherwise the text is loaded from
    // the string table, as for the manufacturer.
    const wxString caption =
        f.string_id != 0 ? PageText(strings, f.string_id) : wxString(f.caption);
    grid->Add(new wxStaticText(parent, f.label_id, caption), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit =
        new wxTextCtrl(parent, f.id, wxEmptyString, wxDefaultPosition, wxSize(220, -1), style);
    if (style != 0) edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    grid->Add(edit, 1, wxEXPAND);
  }
}

}  // namespace

// The station address goes straight to the model and is shown from there. The text boxes stay
// blank until Fill, as the constructor does not call ShowModel.
CIdentityPage::CIdentityPage(wxWindow* parent, const CStringTable& strings,
                             std::string station_address)
    : wxPanel(parent, wxID_ANY), model_(std::move(station_address)) {
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* customer = new wxStaticBoxSizer(
      new wxStaticBox(this, IDC_ID_GROUP_CUSTOMER, PageText(strings, IDS_CUSTOMER_INFORMATION)),
      wxVERTICAL);
  auto* identity_grid = new wxFlexGridSizer(2, 4, 8);
  identity_grid->AddGrowableCol(1);
  AddTextRows(customer->GetStaticBox(), identity_grid, strings, kIdentityFields,
              std::size(kIdentityFields));
  customer->Add(identity_grid, 1, wxEXPAND | wxALL, 6);
  top->Add(customer, 0, wxEXPAND | wxALL, 6);

  auto* serial = new wxStaticBoxSizer(
      new wxStaticBox(this, IDC_ID_GROUP_SERIAL, PageText(strings, IDS_SERIAL_NUMBER_SETTING)),
      wxVERTICAL);
  wxWindow* box = serial->GetStaticBox();
  auto* radio_grid = new wxFlexGridSizer(2, 4, 8);
  radio_grid->AddGrowableCol(1);
  for (const RadioField& r : kRadios) {
    wxRadioButton* radio = serial_radios_.Add(box, r.id, PageText(strings, r.string_id));
    // The table row is captured by value, so the handler knows its SerialRadio without searching
    // for it.
    radio->Bind(wxEVT_RADIOBUTTON, [this, r](wxCommandEvent&) { OnSerialRadio(r.radio); });
    radio_grid->Add(radio, 0, wxALIGN_CENTER_VERTICAL);
    // A radio must be followed by something in the second column: an edit box for the fixed and
    // MAC choices, an empty spacer for the others. Without the spacer the next radio would slide
    // into the second column. Five radios fill ten cells, so the start and end rows begin on the
    // sixth line.
    if (r.radio == SerialRadio::kFixed) {
      radio_grid->Add(new wxTextCtrl(box, IDC_ID_USER_DEFINE_SN), 1, wxEXPAND);
    } else if (r.radio == SerialRadio::kMacIncrease) {
      radio_grid->Add(new wxTextCtrl(box, IDC_ID_ADDRESS, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, wxTE_READONLY),
                      1, wxEXPAND);
    } else {
      radio_grid->AddSpacer(0);
    }
  }
  serial_radios_.Close(box);
  AddTextRows(box, radio_grid, strings, kSerialFields, std::size(kSerialFields), wxTE_LEFT);
  serial->Add(radio_grid, 1, wxEXPAND | wxALL, 6);
  top->Add(serial, 0, wxEXPAND | wxALL, 6);
  SetSizer(top);
}

void CIdentityPage::Fill(const CProductionSetting& record) {
  model_.Fill(record);
  ShowModel();
}

// Writes model values into the controls with ChangeValue, which raises no text event. Text not yet
// read back is lost, so OnSerialRadio reads first.
void CIdentityPage::ShowModel() {
  const IdentityControls& c = model_.Controls();
  for (const TextField& f : kIdentityFields) {
    static_cast<wxTextCtrl*>(FindWindow(f.id))->ChangeValue(Utf8(c.*f.member));
  }
  for (const TextField& f : kSerialFields) {
    static_cast<wxTextCtrl*>(FindWindow(f.id))->ChangeValue(Utf8(c.*f.member));
  }
  static_cast<wxTextCtrl*>(FindWindow(IDC_ID_USER_DEFINE_SN))->ChangeValue(Utf8(c.user_define_sn));
  static_cast<wxTextCtrl*>(FindWindow(IDC_ID_ADDRESS))->ChangeValue(Utf8(c.station_address));
  // Turns the SerialRadio value into a button position: kFixed, for example, gives 2. It stays -1
  // if no table row matches.
  int checked = -1;
  for (size_t i = 0; i < std::size(kRadios); ++i) {
    if (kRadios[i].radio == c.serial) checked = static_cast<int>(i);
  }
  serial_radios_.Select(checked);
  const IdentityEnables& e = model_.Enables();
  FindWindow(IDC_ID_USER_DEFINE_SN)->Enable(e.user_define_sn);
  FindWindow(IDC_ID_SN_START)->Enable(e.sn_range);
  FindWindow(IDC_ID_SN_END)->Enable(e.sn_range);
  // The address box is hidden, not greyed out, so Layout has to run afterwards to rearrange the
  // page.
  FindWindow(IDC_ID_ADDRESS)->Show(e.address_shown);
  Layout();
}

// The address is left out because its box is read-only, and the radio choice because it reaches
// the model through SelectSerial.
void CIdentityPage::ReadControls() {
  IdentityControls& c = model_.Controls();
  for (const TextField& f : kIdentityFields) {
    c.*f.member = FromWx(static_cast<wxTextCtrl*>(FindWindow(f.id))->GetValue());
  }
  for (const TextField& f : kSerialFields) {
    c.*f.member = FromWx(static_cast<wxTextCtrl*>(FindWindow(f.id))->GetValue());
  }
  c.user_define_sn =
      FromWx(static_cast<wxTextCtrl*>(FindWindow(IDC_ID_USER_DEFINE_SN))->GetValue());
}

// The read must precede the repaint, or text typed before the click would be replaced by older
// model values.
void CIdentityPage::OnSerialRadio(SerialRadio radio) {
  ReadControls();
  model_.SelectSerial(radio);
  ShowModel();
}

// The text boxes have no change handlers, so this read is what brings the last typing into the
// model.
bool CIdentityPage::Apply(CProductionSetting& record) {
  ReadControls();
  return Accepted(this, shower_, model_.Apply(record));
}

}  // namespace station::ui::window
