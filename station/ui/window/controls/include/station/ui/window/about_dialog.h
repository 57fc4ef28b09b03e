#pragma once

#include <wx/dialog.h>

#include <string>

// The about box: the version title and every shared library beside the program with its version.
namespace station::ui::window {

inline constexpr int kAboutTemplate = 100;
inline constexpr int kAboutLibrariesEdit = 2020;
inline constexpr int kAboutVersionText = 1118;

// "<name> version: <version>\r\n" for each "*.so" file in the folder, in name order.
std::string AboutLibraryList(const std::string& program_folder);

class CAboutDlg : public wxDialog {
 public:
  CAboutDlg(wxWindow* parent, const std::string& program_folder, const std::string& version_title);
};

}  // namespace station::ui::window
