/*
 * Edits media mode, up to two partitions, an image file, a password, the LED lists and the
 * capacity split through a model. Both partitions share the same build, show and read helpers,
 * told apart by a set of window ids. Most user actions run through Handle, which reads the page
 * into the model, runs a model handler and repaints. Folder picks only change a text box, while
 * image picks go through the model, which may refuse them. Refresh loads a record, and Apply reads
 * the page and lets the model write the record.
 */
#include "station/ui/window/partition_page.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "station/ui/window/dir_dialog.h"

namespace station::ui::window {
namespace {

// The position here is the media index passed to OnMediaRadio and selected again from c.media. The
// captions in the constructor follow the same order.
constexpr int kMediaRadios[] = {IDC_PT_REMOVABLE, IDC_PT_FIX, IDC_PT_ENCRYPTION, IDC_PT_AUTORUN};
// The position is the value stored for an LED state, so "Slow" is 2. Changing the order would
// change what stored values mean.
constexpr const char* kLedTexts[] = {"OFF", "ON", "Slow", "Fast"};

// The ids of one partition's controls.
struct PartitionIds {
  int label;
  int format;
  int copy_file;
  int file_path;
  int pick_folder;
  int write_protect;
};

// Values are matched to the struct by position and are all plain ints, so a swapped pair would
// still compile. Keep the order of the two sets the same as the fields.
constexpr PartitionIds kFirst = {IDC_PT_LABEL,     IDC_PT_FORMAT,      IDC_PT_COPY_FILE,
                                 IDC_PT_FILE_PATH, IDC_PT_PICK_FOLDER, IDC_PT_WRITE_PROTECT};
constexpr PartitionIds kSecond = {IDC_PT_LABEL2,     IDC_PT_FORMAT2,      IDC_PT_COPY_FILE2,
                                  IDC_PT_FILE_PATH2, IDC_PT_PICK_FOLDER2, IDC_PT_WRITE_PROTECT2};

// T must be the class the control was created as, because static_cast does not check it. The
// search descends into child windows, so controls inside the static boxes are found from the page.
template <typename T>
T* Find(wxWindow* page, int id) {
  return static_cast<T*>(page->FindWindow(id));
}

// Lays out a partition as three lines of three cells: label, edit, blank; format, list, write
// protect; copy file, path, pick button. The caller adds the returned sizer to its own layout.
wxStaticBoxSizer* PartitionGroup(wxWindow* page, int group_id, uint32_t caption,
                                 const PartitionIds& ids, const CStringTable& strings) {
  auto* group =
      new wxStaticBoxSizer(new wxStaticBox(page, group_id, PageText(strings, caption)), wxVERTICAL);
  wxWindow* box = group->GetStaticBox();
  auto* grid = new wxFlexGridSizer(3, 4, 8);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(box, wxID_ANY, PageText(strings, IDS_LABEL)), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxTextCtrl(box, ids.label), 1, wxEXPAND);
  // Fills the third cell of the first line. Without it the format caption would move up and shift
  // the cells after it.
  grid->AddSpacer(0);
  grid->Add(new wxStaticText(box, wxID_ANY, PageText(strings, IDS_FORMAT)), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxChoice(box, ids.format), 1, wxEXPAND);
  grid->Add(new wxCheckBox(box, ids.write_protect, PageText(strings, IDS_WRITE_PROTECT)), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxCheckBox(box, ids.copy_file, PageText(strings, IDS_COPY_FILE)), 0,
            wxALIGN_CENTER_VERTICAL);
  // Read-only for the user: on this page the path changes through PickFolder or a repaint from the
  // model.
  grid->Add(new wxTextCtrl(box, ids.file_path, wxEmptyString, wxDefaultPosition, wxSize(220, -1),
                           wxTE_READONLY),
            1, wxEXPAND);
  grid->Add(new wxButton(box, ids.pick_folder, "...", wxDefaultPosition, wxSize(40, -1)));
  group->Add(grid, 1, wxEXPAND | wxALL, 4);
  return group;
}

// The format choices are passed along with the selection on each repaint, so the list follows the
// model when its formats change.
void ShowPartition(wxWindow* page, const PartitionIds& ids, const PartitionControlsOne& one) {
  Find<wxTextCtrl>(page, ids.label)->ChangeValue(Utf8(one.label));
  SyncChoice(Find<wxChoice>(page, ids.format), one.formats, one.format);
  Find<wxCheckBox>(page, ids.copy_file)->SetValue(one.copy_file);
  Find<wxTextCtrl>(page, ids.file_path)->ChangeValue(Utf8(one.file_path));
  Find<wxCheckBox>(page, ids.write_protect)->SetValue(one.write_protect);
}

// Counterpart of ShowPartition for the user's values. The list of formats is not read back, since
// it belongs to the model; format becomes -1 when nothing is selected.
void ReadPartition(wxWindow* page, const PartitionIds& ids, PartitionControlsOne& one) {
  one.label = FromWx(Find<wxTextCtrl>(page, ids.label)->GetValue());
  one.format = Find<wxChoice>(page, ids.format)->GetSelection();
  one.copy_file = Find<wxCheckBox>(page, ids.copy_file)->GetValue();
  one.file_path = FromWx(Find<wxTextCtrl>(page, ids.file_path)->GetValue());
  one.write_protect = Find<wxCheckBox>(page, ids.write_protect)->GetValue();
}

}  // namespace

CPartitionPage::CPartitionPage(wxWindow* parent, const CStringTable& strings)
    : wxPanel(parent, wxID_ANY) {
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* mode = new wxStaticBoxSizer(
      new wxStaticBox(this, IDC_PT_GROUP_MODE, PageText(strings, IDS_MEDIA_MODE)), wxHORIZONTAL);
  // Must stay in step with kMediaRadios, because one index picks both the id and the caption.
  const wxString media_texts[] = {PageText(strings, IDS_REMOVABLE), PageText(strings, IDS_FIX),
                                  PageText(strings, IDS_ENCRYPTION), "AutoRun"};
  for (int i = 0; i < 4; ++i) {
    wxRadioButton* radio = media_radios_.Add(mode->GetStaticBox(), kMediaRadios[i], media_texts[i]);
    radio->Bind(wxEVT_RADIOBUTTON,
                [this, i](wxCommandEvent&) { Handle([this, i] { model_.OnMediaRadio(i); }); });
    mode->Add(radio, 0, wxALL, 4);
  }
  media_radios_.Close(mode->GetStaticBox());
  top->Add(mode, 0, wxEXPAND | wxALL, 4);

  top->Add(PartitionGroup(this, IDC_PT_GROUP_FIRST, IDS_FIRST_PARTITION_SETTING, kFirst, strings),
           0, wxEXPAND | wxALL, 4);

  // The image controls and the password share this row. ShowModel shows or hides the two sets
  // separately, each by its own flag.
  auto* image = new wxBoxSizer(wxHORIZONTAL);
  image->Add(new wxStaticText(this, IDC_PT_IMAGE_LABEL, PageText(strings, IDS_ISO_FILE)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  image->Add(new wxTextCtrl(this, IDC_PT_IMAGE_PATH, wxEmptyString, wxDefaultPosition,
                            wxDefaultSize, wxTE_READONLY),
             1, wxRIGHT, 4);
  image->Add(new wxButton(this, IDC_PT_PICK_IMAGE, "...", wxDefaultPosition, wxSize(40, -1)));
  image->Add(new wxStaticText(this, IDC_PT_PASSWORD_LABEL, "Password"), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  image->Add(new wxTextCtrl(this, IDC_PT_PASSWORD), 1);
  // The hint is kept and applied with the page, but the page does not offer it.
  image->Add(new wxStaticText(this, IDC_PT_HINT_LABEL, "Hint"), 0, wxALIGN_CENTER_VERTICAL);
  image->Add(new wxTextCtrl(this, IDC_PT_HINT), 1);
  // Hiding them once is enough, because the Show calls in ShowModel do not name these two ids.
  FindWindow(IDC_PT_HINT_LABEL)->Hide();
  FindWindow(IDC_PT_HINT)->Hide();
  top->Add(image, 0, wxEXPAND | wxALL, 4);

  top->Add(
      new wxCheckBox(this, IDC_PT_SECOND_PARTITION, PageText(strings, IDS_ENABLE_SECOND_PARTITION)),
      0, wxALL, 4);
  top->Add(
      PartitionGroup(this, IDC_PT_GROUP_SECOND, IDS_SECOND_PARTITION_SETTING, kSecond, strings), 0,
      wxEXPAND | wxALL, 4);

  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  auto* led = new wxStaticBoxSizer(
      new wxStaticBox(this, IDC_PT_GROUP_LED, PageText(strings, IDS_LED_SETTING)), wxHORIZONTAL);
  const std::pair<uint32_t, int> led_lists[] = {{IDS_IDLE_STATE, IDC_PT_LED_IDLE},
                                                {IDS_RW_STATE, IDC_PT_LED_RW}};
  for (const auto& [caption, id] : led_lists) {
    led->Add(new wxStaticText(led->GetStaticBox(), wxID_ANY, PageText(strings, caption)), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 4);
    auto* list = new wxChoice(led->GetStaticBox(), id);
    // These choices are fixed, so they are added once here and ShowModel sets only the selection.
    // The format lists differ: they are synchronised on each repaint.
    for (const char* text : kLedTexts) list->Append(text);
    led->Add(list, 0, wxALL, 4);
  }
  bottom->Add(led, 0, wxRIGHT, 8);
  auto* share = new wxBoxSizer(wxVERTICAL);
  share->Add(new wxStaticText(this, wxID_ANY, PageText(strings, IDS_CAPACITY_PERCENT)));
  auto* slider_row = new wxBoxSizer(wxHORIZONTAL);
  // The range is 0 to 100. The starting position and the "100%" beside it last only until the
  // ShowModel call at the end of the constructor.
  slider_row->Add(new wxSlider(this, IDC_PT_SLIDER, 0, 0, 100, wxDefaultPosition, wxSize(160, -1)),
                  1);
  slider_row->Add(new wxStaticText(this, IDC_PT_PERCENT, "100%", wxDefaultPosition, wxSize(50, -1)),
                  0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
  share->Add(slider_row, 0, wxEXPAND);
  bottom->Add(share, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(bottom, 0, wxEXPAND | wxALL, 4);
  SetSizer(top);

  // Only controls whose change the model must react to at once are bound. Labels, formats,
  // copy-file boxes and LED lists are simply picked up by the next ReadControls.
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent& event) {
        Handle([this, &event] { model_.OnSecondPartitionClicked(event.IsChecked()); });
      },
      IDC_PT_SECOND_PARTITION);
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent& event) {
        Handle([this, &event] { model_.OnWriteProtectClicked(event.IsChecked()); });
      },
      IDC_PT_WRITE_PROTECT);
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent& event) {
        Handle([this, &event] { model_.OnWriteProtect2Clicked(event.IsChecked()); });
      },
      IDC_PT_WRITE_PROTECT2);
  // Sent as the position changes, so the percent label can follow the thumb: each event passes the
  // position to the model and repaints.
  Bind(
      wxEVT_SLIDER,
      [this](wxCommandEvent& event) {
        Handle([this, &event] { model_.OnSlider(event.GetInt()); });
      },
      IDC_PT_SLIDER);
  // Folder picks skip Handle, because they change just a text box and ask nothing of the model.
  // The two buttons differ only in the box they fill.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { PickFolder(IDC_PT_FILE_PATH); }, IDC_PT_PICK_FOLDER);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { PickFolder(IDC_PT_FILE_PATH2); },
      IDC_PT_PICK_FOLDER2);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { PickImage(); }, IDC_PT_PICK_IMAGE);
  // All controls must exist by now, since ShowModel uses the looked-up windows without a null
  // test.
  ShowModel();
}

// Replaces what the page shows with the record's values. Controls are not read first, so edits not
// yet applied are dropped.
void CPartitionPage::Refresh(const CProductionSetting& record) {
  model_.Refresh(record);
  ShowModel();
}

// Paints values first, then enabled and visible states, all from the model. It overwrites what is
// on the page, so code reacting to the user calls ReadControls before it.
void CPartitionPage::ShowModel() {
  const PartitionControls& c = model_.Controls();
  media_radios_.Select(c.media);
  ShowPartition(this, kFirst, c.first);
  ShowPartition(this, kSecond, c.second);
  Find<wxCheckBox>(this, IDC_PT_SECOND_PARTITION)->SetValue(c.second_partition);
  Find<wxTextCtrl>(this, IDC_PT_IMAGE_PATH)->ChangeValue(Utf8(c.image_path));
  // A negative value clears the selection; otherwise it must be an index into the four LED texts,
  // 0 to 3.
  Find<wxChoice>(this, IDC_PT_LED_IDLE)->SetSelection(c.led_idle < 0 ? wxNOT_FOUND : c.led_idle);
  Find<wxChoice>(this, IDC_PT_LED_RW)->SetSelection(c.led_rw < 0 ? wxNOT_FOUND : c.led_rw);
  Find<wxSlider>(this, IDC_PT_SLIDER)->SetValue(c.slider);
  // The text comes from the model and not from the slider, so the model decides how the share is
  // worded.
  Find<wxStaticText>(this, IDC_PT_PERCENT)->SetLabel(Utf8(model_.PercentText()));
  Find<wxTextCtrl>(this, IDC_PT_PASSWORD)->ChangeValue(Utf8(c.password));
  Find<wxTextCtrl>(this, IDC_PT_HINT)->ChangeValue(Utf8(c.hint));

  const PartitionEnables& e = model_.Enables();
  FindWindow(IDC_PT_WRITE_PROTECT)->Enable(e.write_protect);
  // The copy-file box and its folder button share one flag, so they are enabled and disabled
  // together. Whether the box is ticked is not looked at here.
  FindWindow(IDC_PT_COPY_FILE)->Enable(e.copy_file);
  FindWindow(IDC_PT_PICK_FOLDER)->Enable(e.copy_file);
  FindWindow(IDC_PT_WRITE_PROTECT2)->Enable(e.write_protect2);
  FindWindow(IDC_PT_COPY_FILE2)->Enable(e.copy_file2);
  FindWindow(IDC_PT_PICK_FOLDER2)->Enable(e.copy_file2);
  FindWindow(IDC_PT_LABEL2)->Enable(e.label2);
  FindWindow(IDC_PT_FORMAT2)->Enable(e.format2);
  FindWindow(IDC_PT_SLIDER)->Enable(e.slider);
  FindWindow(IDC_PT_PICK_IMAGE)->Enable(e.pick_image);
  // The caption, path and button of the image appear and vanish as a unit; the password pair below
  // has its own flag.
  for (int id : {IDC_PT_IMAGE_LABEL, IDC_PT_IMAGE_PATH, IDC_PT_PICK_IMAGE}) {
    FindWindow(id)->Show(e.image_shown);
  }
  for (int id : {IDC_PT_PASSWORD_LABEL, IDC_PT_PASSWORD}) FindWindow(id)->Show(e.password_shown);
  // Showing or hiding windows does not move their neighbours, so the sizers have to run again.
  Layout();
}

// Leaves out two values on purpose: the media mode enters the model through OnMediaRadio, and the
// image path through ChooseImage. Reading the path box here would go round the model's say on the
// image.
void CPartitionPage::ReadControls() {
  PartitionControls& c = model_.Controls();
  ReadPartition(this, kFirst, c.first);
  ReadPartition(this, kSecond, c.second);
  c.second_partition = Find<wxCheckBox>(this, IDC_PT_SECOND_PARTITION)->GetValue();
  c.led_idle = Find<wxChoice>(this, IDC_PT_LED_IDLE)->GetSelection();
  c.led_rw = Find<wxChoice>(this, IDC_PT_LED_RW)->GetSelection();
  c.slider = Find<wxSlider>(this, IDC_PT_SLIDER)->GetValue();
  c.password = FromWx(Find<wxTextCtrl>(this, IDC_PT_PASSWORD)->GetValue());
  c.hint = FromWx(Find<wxTextCtrl>(this, IDC_PT_HINT)->GetValue());
}

// The read keeps recent typing from being lost in the repaint and gives the handler the page as
// the user sees it.
void CPartitionPage::Handle(const std::function<void()>& handler) {
  ReadControls();
  handler();
  ShowModel();
}

// Changes only the text box; the model learns the path at the next ReadControls. Calling ShowModel
// before such a read would bring the old path back. Cancelling leaves the box as it was.
void CPartitionPage::PickFolder(int edit_id) {
  CDirDialog picker(this);
  const wxString current = Find<wxTextCtrl>(this, edit_id)->GetValue();
  // An empty box sets no start folder, so the picker keeps its own default.
  if (!current.empty()) picker.SetInitialDir(FromWx(current));
  if (picker.DoModal() != wxID_OK) return;
  Find<wxTextCtrl>(this, edit_id)->ChangeValue(Utf8(picker.GetPath()));
}

// Unlike a folder, the chosen image is offered to the model, which decides whether to take it.
// Cancelling changes nothing.
void CPartitionPage::PickImage() {
  wxFileDialog chooser(this, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                       "ISO file (*.ISO)|*.ISO;*.iso", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  const wxString current = Find<wxTextCtrl>(this, IDC_PT_IMAGE_PATH)->GetValue();
  if (!current.empty()) chooser.SetPath(current);
  if (chooser.ShowModal() != wxID_OK) return;
  // Needed because ShowModel repaints the whole page below; without it, edits made before picking
  // the image would be lost.
  ReadControls();
  // The result is not used: the repaint runs either way, so the path box shows what the model
  // holds, whether or not the file was accepted.
  Accepted(this, shower_, model_.ChooseImage(FromWx(chooser.GetPath())));
  ShowModel();
}

// Text, lists and folder picks may have changed without an event handler running, so the page is
// read before the model writes the record.
bool CPartitionPage::Apply(CProductionSetting& record) {
  ReadControls();
  return Accepted(this, shower_, model_.Apply(record));
}

}  // namespace station::ui::window
