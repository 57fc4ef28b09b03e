/*
 * Builds the INFORMATION window from a filled model and opens the bad-block maps. The constructor
 * reads the model once to fill its controls, so later changes to the model do not show in them;
 * the two buttons go back to the model when pressed. The window keeps the open maps in a list,
 * replaces them as a set and closes them when it is destroyed. Everything here belongs to the main
 * thread.
 */
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include "station/ui/window/device_info_dialog.h"

namespace station::ui::window {

namespace {

// FromUTF8 gives an empty string for bytes that are not valid UTF-8, so such a line shows as a
// blank entry and the others keep their places.
wxArrayString Lines(const std::vector<std::string>& lines) {
  wxArrayString out;
  for (const std::string& line : lines) out.Add(wxString::FromUTF8(line));
  return out;
}

// A label and its read-only field on one row of a two-column grid.
void AddField(wxWindow* parent, wxFlexGridSizer* grid, const char* label, int id,
              const std::string& value) {
  // The sizer fills its two columns in the order of adding, so each call must add exactly two
  // items; an odd one would shift every later label and field.
  grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxTextCtrl(parent, id, wxString::FromUTF8(value), wxDefaultPosition,
                           parent->FromDIP(wxSize(200, -1)), wxTE_READONLY),
            1, wxEXPAND);
}

// For a static box sizer, `parent` has to be its static box, because the list is shown inside that
// box. `height` is in device-independent pixels, which FromDIP scales.
wxListBox* AddList(wxWindow* parent, wxSizer* sizer, int id, const std::vector<std::string>& lines,
                   int height) {
  auto* list = new wxListBox(parent, id, wxDefaultPosition, parent->FromDIP(wxSize(340, height)),
                             Lines(lines), wxLB_SINGLE | wxLB_HSCROLL);
  sizer->Add(list, 1, wxEXPAND | wxALL, 4);
  return list;
}

}  // namespace

// Lays out two halves: the flash ids and drive fields on the left, the bad-block lists, counts and
// buttons on the right. The default notifier captures this window as the message box's parent, so
// it must not be called once the window is gone.
CDeviceInfoWindow::CDeviceInfoWindow(wxWindow* parent, station::ui::CDeviceInfoDlg& model)
    : wxDialog(parent, wxID_ANY, "INFORMATION", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      model_(model),
      notify_([this](const std::string& text) {
        wxMessageBox(wxString::FromUTF8(text), "INFORMATION", wxOK, this);
      }) {
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* ids = new wxStaticBoxSizer(wxVERTICAL, this, "Flash ID");
  // Gives the group box itself an id so it can be found. The controls inside are its children, not
  // the dialog's, yet FindWindow on the dialog still reaches them, as it searches all descendants.
  ids->GetStaticBox()->SetId(kInfoFlashIdGroup);
  // The width is 40 for the row headings, four columns of 180 and 8 spare: 768 before scaling.
  auto* grid = new wxListCtrl(ids->GetStaticBox(), kInfoGrid, wxDefaultPosition,
                              FromDIP(wxSize(40 + 4 * 180 + 8, 90)),
                              wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL);
  grid->AppendColumn("", wxLIST_FORMAT_LEFT, FromDIP(40));
  for (int c = 0; c < station::ui::kGridColumns; ++c) {
    grid->AppendColumn(wxString::Format("CE%d", c), wxLIST_FORMAT_LEFT, FromDIP(180));
  }
  for (int r = 0; r < station::ui::kGridRows; ++r) grid->InsertItem(r, wxString::Format("CH%d", r));
  // The rows have to exist before SetItem can fill them. Column 0 holds the CH heading, so the
  // cell for CE0 is column 1. The text is cut to its first 255 bytes.
  for (const station::ui::GridCell& cell : model_.FlashIdGrid()) {
    grid->SetItem(cell.row, cell.column, wxString::FromUTF8(cell.text.substr(0, 255)));
  }
  ids->Add(grid, 1, wxEXPAND | wxALL, 4);
  left->Add(ids, 0, wxEXPAND | wxALL, 6);

  auto* fields = new wxFlexGridSizer(2, FromDIP(wxSize(8, 6)));
  fields->AddGrowableCol(1);
  AddField(this, fields, "HW Ver :", kInfoHwVersion, model_.HwVersionText());
  AddField(this, fields, "FW Ver :", kInfoFwVersion, model_.FirmwareVersionText());
  AddField(this, fields, "Status :", kInfoStatus, model_.StatusText());
  AddField(this, fields, "Controller :", kInfoController, model_.controller_text());
  AddField(this, fields, "LBA Count :", kInfoLbaCount, model_.LbaCountText());
  // Aligned to the top because the list beside it is several lines high; centred, the label would
  // sit halfway down.
  fields->Add(new wxStaticText(this, wxID_ANY, "Feature :"), 0, wxALIGN_TOP);
  fields->Add(new wxListBox(this, kInfoFeatures, wxDefaultPosition, FromDIP(wxSize(200, 110)),
                            Lines(model_.feature_lines())),
              1, wxEXPAND);
  fields->Add(new wxStaticText(this, wxID_ANY, "MP Version :"), 0, wxALIGN_CENTER_VERTICAL);
  fields->Add(new wxStaticText(this, kInfoMpVersion, wxString::FromUTF8(model_.mp_version())), 1,
              wxEXPAND);
  left->Add(fields, 0, wxEXPAND | wxALL, 10);

  auto* right = new wxStaticBoxSizer(wxVERTICAL, this, "Show Bad Block");
  // Parent for what stands in this half, the two inner group boxes included, so that the nesting
  // of windows follows the nesting of sizers.
  wxWindow* box = right->GetStaticBox();
  auto* physical = new wxBoxSizer(wxHORIZONTAL);
  physical->Add(new wxStaticText(box, wxID_ANY, "Physical Bad Block Number :"), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  physical->Add(
      new wxStaticText(box, kInfoPhysicalCount, wxString::Format("%u", model_.PhysicalBadBlocks())),
      0, wxALIGN_CENTER_VERTICAL);
  right->Add(physical, 0, wxALL, 4);
  AddList(box, right, kInfoChipLines, model_.ChipLines(), 70);
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  auto* initial = new wxStaticBoxSizer(wxVERTICAL, box, "Bad Block");
  AddList(initial->GetStaticBox(), initial, kInfoBadBlocks, model_.bad_block_lines(), 150);
  auto* added = new wxStaticBoxSizer(wxVERTICAL, box, "Added Bad Block");
  AddList(added->GetStaticBox(), added, kInfoAddedBlocks, model_.added_lines(), 150);
  lists->Add(initial, 1, wxEXPAND | wxRIGHT, 4);
  lists->Add(added, 1, wxEXPAND);
  right->Add(lists, 1, wxEXPAND | wxALL, 4);
  // Four columns put both label and count pairs on one row.
  auto* counts = new wxFlexGridSizer(4, FromDIP(wxSize(8, 4)));
  counts->Add(new wxStaticText(box, wxID_ANY, "Bad Block :"));
  counts->Add(
      new wxStaticText(box, kInfoBadBlockCount, wxString::FromUTF8(model_.bad_block_count_text())),
      0, wxRIGHT, 30);
  counts->Add(new wxStaticText(box, wxID_ANY, "Added Bad Block :"));
  counts->Add(
      new wxStaticText(box, kInfoAddedCount, wxString::FromUTF8(model_.added_count_text())));
  right->Add(counts, 0, wxALL, 4);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* export_button = new wxButton(box, kInfoExport, "Export Bad Block");
  auto* map_button = new wxButton(box, kInfoShowMap, "Show Bad Block Map");
  buttons->Add(export_button, 0, wxRIGHT, 8);
  buttons->Add(map_button);
  right->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(left, 0, wxEXPAND);
  row->Add(right, 1, wxEXPAND | wxALL, 6);
  // Gives the window its final size, so centring comes after it.
  SetSizerAndFit(row);
  export_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExportBadBlock(); });
  map_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnShowBadBlockMap(); });
  CentreOnParent();
}

CDeviceInfoWindow::~CDeviceInfoWindow() {
  // Done here, while maps_ is still alive and before the base class destroys the child windows.
  CloseMaps();
}

void CDeviceInfoWindow::CloseMaps() {
  // Destroy() is how wxWidgets wants top-level windows removed: deletion may wait until pending
  // events are handled. Clearing the list then drops pointers that must not be used again, and a
  // second call does nothing.
  for (CBadBlockDlg* map : maps_) map->Destroy();
  maps_.clear();
}

void CDeviceInfoWindow::OnExportBadBlock() {
  wxASSERT(wxIsMainThread());
  // The model's text is shown whatever the outcome, so a failed export reaches the operator the
  // same way as a finished one.
  notify_(model_.ExportBadBlocks());
}

void CDeviceInfoWindow::OnShowBadBlockMap() {
  wxASSERT(wxIsMainThread());
  // Closes the maps of an earlier press, so repeated presses do not pile up windows.
  CloseMaps();
  for (const station::ui::ChipTableRecord& record : model_.chip_records()) {
    // A chip whose table was not found gets no map, so the position in maps_ need not match the
    // position in chip_records().
    if (!record.found) continue;
    auto* map = new CBadBlockDlg(this);
    map->Show();
    // SetData turns the states into cells and copies the title, so the map does not depend on the
    // record afterwards. The row count comes from total_blocks(), even if the record holds fewer
    // states.
    map->SetData(record.states, model_.total_blocks(),
                 station::ui::CDeviceInfoDlg::ChipTitle(record), kMapModeStates);
    maps_.push_back(map);
  }
}

void ShowDeviceInfoDialog(wxWindow* parent, station::ui::CDeviceInfoDlg& model) {
  wxASSERT(wxIsMainThread());
  // Lives on the stack for the length of the modal run; leaving the function destroys it and,
  // through its destructor, closes maps still open.
  CDeviceInfoWindow window(parent, model);
  window.ShowModal();
}

}  // namespace station::ui::window
