/*
 * Asks for a folder until the answer exists or the user cancels, and keeps the chosen folders in
 * one mutex-guarded list for the process. DoModal asks through the virtual ChooseFolder, which
 * builds the platform's dialog and shows it through the virtual ShowChooser, so a subclass can
 * replace the whole question or just the showing.
 */
#include "station/ui/window/dir_dialog.h"

#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace station::ui::window {
namespace {

// The folders chosen in this process, most recent first: every picker starts where the last one
// ended, whichever settings page opened it.
struct VisitedList {
  std::mutex mutex;
  std::vector<std::string> folders;
};

VisitedList& Visited() {
  static VisitedList list;
  return list;
}

void Remember(const std::string& folder) {
  VisitedList& list = Visited();
  std::lock_guard<std::mutex> lock(list.mutex);
  // Erasing first keeps a folder in the list once: with [a, b], remembering b gives [b, a]. Paths
  // are compared as text.
  list.folders.erase(std::remove(list.folders.begin(), list.folders.end(), folder),
                     list.folders.end());
  list.folders.insert(list.folders.begin(), folder);
}

std::string LastVisited() {
  VisitedList& list = Visited();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.folders.empty() ? std::string() : list.folders.front();
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  // The overload with an error code gives false for an unreadable path instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

CDirDialog::CDirDialog(wxWindow* parent) : parent_(parent) {}

int CDirDialog::DoModal() {
  // Read once, so a repeated question starts in the same folder.
  const std::string start = initial_.empty() ? LastVisited() : initial_;
  for (;;) {
    std::string chosen;
    if (!ChooseFolder(start, &chosen)) return wxID_CANCEL;
    if (IsFolder(chosen)) {
      path_ = chosen;
      Remember(chosen);
      return wxID_OK;
    }
    // The picker ends with an existing folder or with Cancel.
    wxBell();
  }
}

bool CDirDialog::ChooseFolder(const std::string& start, std::string* chosen) {
  wxDirDialog chooser(parent_, wxString::FromUTF8(title_), wxString::FromUTF8(start),
                      wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (ShowChooser(chooser) != wxID_OK) return false;
  *chosen = chooser.GetPath().utf8_string();
  return true;
}

int CDirDialog::ShowChooser(wxDirDialog& chooser) {
  return chooser.ShowModal();
}

std::vector<std::string> CDirDialog::VisitedFolders() {
  VisitedList& list = Visited();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.folders;
}

}  // namespace station::ui::window
