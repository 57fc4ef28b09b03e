#pragma once

#include <wx/window.h>

#include <string>
#include <vector>

// The folder picker of the settings pages: the platform's folder chooser, which ends with an
// existing folder or Cancel, starting where the last picker ended and remembering the folders
// chosen so far.
namespace station::ui::window {

class CDirDialog {
 public:
  explicit CDirDialog(wxWindow* parent);
  void SetTitle(const std::string& title) { title_ = title; }  // "Select Directory" by default
  void SetInitialDir(const std::string& folder) { initial_ = folder; }
  // wxID_OK with the chosen folder, or wxID_CANCEL.
  int DoModal();
  const std::string& GetPath() const { return path_; }
  // The folders chosen in this process, most recent first.
  static std::vector<std::string> VisitedFolders();

 private:
  wxWindow* parent_;
  std::string title_ = "Select Directory";
  std::string initial_;
  std::string path_;
};

}  // namespace station::ui::window
