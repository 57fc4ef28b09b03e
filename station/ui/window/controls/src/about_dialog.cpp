/*
 * Builds the about box and the library list it shows. The folder is scanned once, while the dialog
 * is constructed: regular files with the library suffix are collected and sorted, and each becomes
 * one line with its version. The finished text goes into a read-only edit, so later changes in the
 * folder do not appear in an open box.
 */
#include "station/ui/window/about_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "station/format/file_version_text.h"
#include "station/ui/window/artwork.h"

namespace station::ui::window {
namespace {

constexpr char kLibrarySuffix[] = ".so";

// The name must be longer than the suffix, so a file called just ".so" is left out. The suffix has
// to come last: "libx.so.1" does not count.
bool IsLibraryName(const std::string& name) {
  const std::string suffix = kLibrarySuffix;
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A folder that cannot be opened gives an empty list, not an exception.
std::vector<std::filesystem::path> LibrariesIn(const std::string& folder) {
  std::vector<std::filesystem::path> libraries;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return libraries;
  for (const auto& entry : entries) {
    // With an error code, an entry whose type cannot be read counts as not regular and is skipped.
    std::error_code kind_error;
    if (entry.is_regular_file(kind_error) && IsLibraryName(entry.path().filename().string())) {
      libraries.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order, so the list is sorted to look the same each time.
  std::sort(libraries.begin(), libraries.end(),
            [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
  return libraries;
}

}  // namespace

std::string AboutLibraryList(const std::string& program_folder) {
  std::string list;
  for (const auto& library : LibrariesIn(program_folder)) {
    list += library.filename().string() +
            " version: " + station::GetFileVersionString(library.string().c_str()) + "\r\n";
  }
  return list;
}

CAboutDlg::CAboutDlg(wxWindow* parent, const std::string& program_folder,
                     const std::string& version_title)
    : wxDialog(parent, wxID_ANY, "About", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(StationIcon())), 0, wxALL, 10);
  top->Add(new wxStaticText(this, kAboutVersionText, wxString::FromUTF8(version_title)), 1,
           wxALIGN_CENTER_VERTICAL | wxALL, 10);

  auto* libraries = new wxTextCtrl(
      this, kAboutLibrariesEdit, wxString::FromUTF8(AboutLibraryList(program_folder)),
      wxDefaultPosition, FromDIP(wxSize(420, 140)), wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 0, wxEXPAND);
  column->Add(libraries, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  column->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
  // The window owns its sizer and child controls, so nothing created with new here is deleted by
  // hand.
  SetSizerAndFit(column);
  ok->SetDefault();
  ok->SetFocus();
  SetIcon(StationIcon());
  // Comes after the fit, because centring depends on the final size.
  CentreOnParent();
}

}  // namespace station::ui::window
