/*
 * Runs the setting editor: a tabbed dialog whose pages edit the model's working record. The window
 * builds the panels, wraps them as pages for the model and then has the model fill them. Save,
 * Save As and Load go to the model, which calls back into the window for file paths, messages, the
 * title and the serial counter. The services passed in can replace file dialogs, message boxes and
 * modal runs; where one is empty, the window falls back to its own default or does nothing.
 */
#include "station/ui/window/setting_editor_window.h"

#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "station/ui/setting_editor/setting_page_adapter.h"
#include "station/ui/window/advance_panel.h"
#include "station/ui/window/color_button.h"
#include "station/ui/window/flash_page.h"
#include "station/ui/window/identity_page.h"
#include "station/ui/window/partition_page.h"
#include "station/ui/window/setting_page_support.h"
#include "station/ui/window/small_dialog_runners.h"

namespace station::ui::window {

namespace {

constexpr int kColourLabelPoints = 8;

// Joins the two strings as they are, so the separator must already be part of one of them.
std::string SettingFolder(const IApplicationValues& app) {
  return app.ProgramFolder() + station::kSettingFileFolder;
}

// Wraps a panel as an ISettingPage over the given record, so the model can treat different panel
// classes alike.
template <class Panel>
std::unique_ptr<ISettingPage> PageOf(Panel& panel, station::CProductionSetting& record) {
  return std::make_unique<ModelSettingPage<Panel>>(panel, record, nullptr);
}

}  // namespace

// The path is read from services_ after the argument has been moved there, so services_ must be
// declared before current_path_. The model gets the window itself as the object it calls back.
SettingEditorWindow::SettingEditorWindow(wxWindow* parent, station::CProductionSetting* record,
                                         int32_t level, SettingEditorServices services)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      services_(std::move(services)),
      current_path_(services_.app->SettingFilePath()),
      model_(record, level, *this) {
  // Both are filled in before BuildPages, which passes them on to the advance panel. From here on
  // they can be called without testing for an empty function.
  services_.note = OrMessageBox(this, services_.note);
  services_.runner = OrShowModal(services_.runner);
  auto* column = new wxBoxSizer(wxVERTICAL);
  tabs_ = new wxNotebook(this, kEditorTabs);
  BuildPages();
  column->Add(tabs_, 1, wxEXPAND | wxALL, 8);
  // The serial-number panel and its colour labels are built and stay hidden.
  auto* sn_info = new wxStaticBox(this, kEditorSnInfoGroup, "SNInfo");
  sn_info->Hide();
  // The labels take consecutive ids, counted up from kEditorFirstColourLabel.
  for (int i = 0; i < kEditorColourLabelCount; ++i) {
    auto* label = new CColorButton(this, kEditorFirstColourLabel + i, "");
    label->SetFontSize(kColourLabelPoints);
    label->Hide();
  }
  BuildButtons(column);
  SetTitle(Utf8(model_.Caption()));
  SetSizerAndFit(column);
  // Has to follow BuildPages, which is where the model is given its pages.
  model_.FillPages();
  tabs_->SetSelection(0);
  CentreOnParent();
}

SettingEditorWindow::~SettingEditorWindow() = default;

// Builds the panels, adds them as tabs and hands the model a page for each. Tab captions come from
// tab_ids by position: 0 identity, 1 flash, 2 partition, 3 advance. The fourth entry is used only
// when the model has an advance page.
void SettingEditorWindow::BuildPages() {
  const station::CStringTable strings(services_.app->Language());
  station::CProductionSetting& working = model_.Working();
  const std::vector<uint32_t> tab_ids = model_.TabStringIds();
  identity_ = new CIdentityPage(tabs_, strings, services_.app->StationAddress());
  // A part lister from the services wins; otherwise the parts are looked up through the program
  // folder.
  FlashPartLister parts =
      services_.parts ? services_.parts : DatabasePartLister(services_.app->ProgramFolder());
  flash_ =
      new CFlashPage(tabs_, strings, model_.Level(), services_.app->Config().GetRealECC(), parts);
  // The bin window gets the table inside the working record, not the record passed to the editor.
  flash_->SetBinDialogOpener([this] {
    RunCapacityBinWindow(this, model_.Working().CapacityBinTable,
                         services_.app->Config().GetA0Bin(), services_.runner);
  });
  partition_ = new CPartitionPage(tabs_, strings);
  tabs_->AddPage(identity_, Utf8(strings.Load(tab_ids[0])));
  tabs_->AddPage(flash_, Utf8(strings.Load(tab_ids[1])));
  tabs_->AddPage(partition_, Utf8(strings.Load(tab_ids[2])));
  SettingPages pages;
  // pages_ owns the adapters, while SettingPages carries plain pointers to them. Those stay valid
  // as the vector grows, because only the unique_ptr moves and not the object it points to.
  pages_.push_back(PageOf(*identity_, working));
  pages.identity = pages_.back().get();
  pages_.push_back(PageOf(*flash_, working));
  pages.flash = pages_.back().get();
  pages_.push_back(PageOf(*partition_, working));
  pages.partition = pages_.back().get();
  if (model_.HasAdvancePage()) {
    AdvancePanelServices advance;
    advance.title = Title();
    advance.language = services_.app->Language();
    // The fallback asks the application values on each call, so it does not freeze the flag at the
    // time the panel is built.
    advance.check_dqs = services_.check_dqs ? services_.check_dqs : std::function<bool()>([this] {
      return services_.app->Values().CheckDQS;
    });
    advance.set_check_dqs = services_.set_check_dqs;
    advance.note = services_.note;
    advance.runner = services_.runner;
    advance_ = new AdvancePanel(tabs_, working, model_.Level(), advance);
    tabs_->AddPage(advance_, Utf8(strings.Load(tab_ids[3])));
    // The advance panel brings its own page object, so no adapter is made for it.
    pages.advance = &advance_->Page();
  }
  model_.SetPages(pages);
}

// Creates the row of buttons and binds their handlers. Save and Save As are enabled from the model
// once, here; Load is always left enabled.
void SettingEditorWindow::BuildButtons(wxSizer* column) {
  const station::CStringTable strings(services_.app->Language());
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto button = [&](int id, uint32_t string_id) {
    auto* made = new wxButton(this, id, Utf8(strings.Load(string_id)));
    row->Add(made, 0, wxALL, 4);
    return made;
  };
  auto* save = button(kEditorSaveButton, kStrOk);
  auto* save_as = button(kEditorSaveAsButton, kStrSaveAs);
  button(kEditorLoadButton, kStrLoadSetting);
  auto* edit = button(kEditorEditButton, kStrEdit);
  auto* close = button(kEditorCloseButton, kStrExit);
  // The button exists but stays hidden, and no handler is bound to it.
  edit->Hide();
  save->Enable(model_.SaveEnabled());
  save_as->Enable(model_.SaveEnabled());
  // Enter and Escape both lead to Exit, so a stray key press does not save.
  close->SetDefault();
  SetEscapeId(kEditorCloseButton);
  column->Add(row, 0, wxALIGN_RIGHT | wxALL, 4);
  Bind(wxEVT_BUTTON, &SettingEditorWindow::OnSave, this, kEditorSaveButton);
  Bind(wxEVT_BUTTON, &SettingEditorWindow::OnSaveAs, this, kEditorSaveAsButton);
  Bind(wxEVT_BUTTON, &SettingEditorWindow::OnLoad, this, kEditorLoadButton);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        // The return code reports whether the model has committed something, not which button
        // closed the window.
        EndSettingDialog(this, model_.Committed() ? wxID_OK : wxID_CANCEL);
      },
      kEditorCloseButton);
}

// If the model does not save, the window stays open and the edits remain on the pages.
void SettingEditorWindow::OnSave(wxCommandEvent& /*event*/) {
  if (model_.Save()) EndSettingDialog(this, wxID_OK);
}

// The window stays open after a successful save; only the caption is refreshed from the model.
void SettingEditorWindow::OnSaveAs(wxCommandEvent& /*event*/) {
  if (model_.SaveAs()) SetTitle(Utf8(model_.Caption()));
}

void SettingEditorWindow::OnLoad(wxCommandEvent& /*event*/) {
  if (model_.Load()) SetTitle(Utf8(model_.Caption()));
}

// The path is remembered here even if no service is there to pass it on to.
void SettingEditorWindow::SetSettingFilePath(const std::string& path) {
  current_path_ = path;
  if (services_.set_setting_file_path) services_.set_setting_file_path(path);
}

std::string SettingEditorWindow::Title() const {
  return services_.app->Values().title;
}

int32_t SettingEditorWindow::VendorIndex() const {
  return services_.app->Values().VendorIndex;
}

// Without a counter service, the serial number of the working record stands in for the counter.
std::string SettingEditorWindow::ReadSerialCounter() {
  return services_.read_serial_counter ? services_.read_serial_counter()
                                       : model_.Working().serialNumber;
}

void SettingEditorWindow::SetSerialCounter(const std::string& value) {
  if (services_.set_serial_counter) services_.set_serial_counter(value);
}

void SettingEditorWindow::ShowMessage(const std::string& text, const std::string& caption) {
  services_.note(text, caption);
}

// The service's first argument is true for saving and false for loading. Without a service, a file
// dialog is shown; cancelling returns false and leaves *path untouched.
bool SettingEditorWindow::AskSavePath(std::string* path) {
  if (services_.ask_path) return services_.ask_path(true, path);
  wxFileDialog dialog(this, "Save As", Utf8(SettingFolder(*services_.app)), "",
                      "Setting Files (*.dat)|*.dat;*.DAT", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return false;
  std::string chosen = FromWx(dialog.GetPath());
  // Looks for a dot after the last slash only, so a dot in a folder name does not count:
  // "/a.b/line" becomes "/a.b/line.dat", while "/a/x.cfg" is kept. With no slash, npos + 1 wraps
  // to 0 and the whole name is searched.
  if (chosen.find('.', chosen.find_last_of('/') + 1) == std::string::npos) chosen += ".dat";
  *path = chosen;
  return true;
}

// Works like AskSavePath, but returns the chosen name unchanged, with no extension added.
bool SettingEditorWindow::AskLoadPath(std::string* path) {
  if (services_.ask_path) return services_.ask_path(false, path);
  wxFileDialog dialog(this, "Load Setting", Utf8(SettingFolder(*services_.app)), "",
                      "dat|*.dat;*.DAT|*.*|*", wxFD_OPEN);
  if (dialog.ShowModal() != wxID_OK) return false;
  *path = FromWx(dialog.GetPath());
  return true;
}

// Answers from the model's committed state and ignores the code from ShowModal. The model must be
// asked before the dialog goes out of scope.
bool RunSettingEditorDialog(wxWindow* parent, station::CProductionSetting* record, int32_t level,
                            SettingEditorServices services) {
  SettingEditorWindow dialog(parent, record, level, std::move(services));
  dialog.ShowModal();
  return dialog.Model().Committed();
}

}  // namespace station::ui::window
