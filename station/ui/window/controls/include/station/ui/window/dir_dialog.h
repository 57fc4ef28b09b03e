#pragma once

#include <wx/dirdlg.h>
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
  virtual ~CDirDialog() = default;
  void SetTitle(const std::string& title) { title_ = title; }  // "Select Directory" by default
  void SetInitialDir(const std::string& folder) { initial_ = folder; }
  // wxID_OK with the chosen folder, or wxID_CANCEL. Starts in the initial folder, else in the last
  // folder chosen; a choice that is not an existing folder beeps and asks again.
  int DoModal();
  const std::string& GetPath() const { return path_; }
  // The folders chosen in this process, most recent first.
  static std::vector<std::string> VisitedFolders();

 protected:
  // Shows the chooser starting in `start`; false on Cancel, else true with the choice.
  virtual bool ChooseFolder(const std::string& start, std::string* chosen);
  // Runs the platform's chooser modally: wxID_OK or wxID_CANCEL.
  virtual int ShowChooser(wxDirDialog& chooser);

 private:
  wxWindow* parent_;
  std::string title_ = "Select Directory";
  std::string initial_;
  std::string path_;
};

}  // namespace station::ui::window
