/*
 * Walks a source folder tree and applies one action to each file's counterpart on a volume:
 * CopyDirectoryTree copies the files in, MeasureCopy opens the copies for reading and counts them.
 * Both go through Walk, which checks the paths and opens the volume, and then through the
 * recursive WalkFolder. The volume session stays open between calls for the same drive letter
 * until Finish drops it, and error_ keeps the reason for a failure.
 */
#include "station/format/directory_copier.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/volume_files.h"

namespace station {

namespace {

namespace fs = std::filesystem;

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

struct SourceEntry {
  std::string name;
  bool folder = false;
  bool skipped = false;  // a link to a folder, or anything that is neither folder nor file
};

// The folder's entries in name order; false when it cannot be listed.
bool ListSource(const std::string& folder, std::vector<SourceEntry>& entries) {
  std::error_code failure;
  fs::directory_iterator it(folder, failure);
  if (failure) return false;
  for (const fs::directory_entry& entry : it) {
    SourceEntry item;
    item.name = entry.path().filename().string();
    const fs::file_status own = entry.symlink_status(failure);
    // This status follows links: a link to a file is treated as a file, while a broken link has no
    // regular target and is skipped below.
    const fs::file_status target = entry.status(failure);
    if (fs::is_symlink(own) && fs::is_directory(target)) {
      item.skipped = true;  // a link back up the tree would never end
    } else if (fs::is_directory(own)) {
      item.folder = true;
    } else if (!fs::is_regular_file(target)) {
      item.skipped = true;
    }
    entries.push_back(item);
  }
  // Directory iteration has no defined order; sorting makes each walk visit an unchanged tree in
  // the same sequence.
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
  return true;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

CDirectoryCopier::CDirectoryCopier() = default;
CDirectoryCopier::~CDirectoryCopier() = default;

void CDirectoryCopier::Finish() {
  session_.reset();
  letter_ = 0;
}

bool CDirectoryCopier::Stopped() {
  if (!stop_requested || !stop_requested()) return false;
  error_ = "stopped";
  return true;
}

bool CDirectoryCopier::OpenDestination(const std::string& destination, std::string& volume_path) {
  if (destination.size() < 3 || !std::isalpha(static_cast<unsigned char>(destination[0])) ||
      destination[1] != ':' || (destination[2] != '\\' && destination[2] != '/')) {
    error_ = destination + " is no volume path";
    return false;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(destination[0])));
  volume_path = destination.substr(3);
  std::replace(volume_path.begin(), volume_path.end(), '\\', '/');
  while (!volume_path.empty() && volume_path.back() == '/') volume_path.pop_back();
  // The letter was upper-cased above, so e: and E: share one session; another letter replaces it.
  if (session_ != nullptr && letter_ == letter) return true;
  session_ = platform::VolumeFiles::Open(letter, &error_);
  letter_ = session_ != nullptr ? letter : 0;
  return session_ != nullptr;
}

bool CDirectoryCopier::CopyDirectoryTree(const std::string& source,
                                         const std::string& destination) {
  return Walk(source, destination, true,
              [this](const std::string& file, const std::string& target) {
                ++source_files_;
                // A read-only file already at the target has its attribute cleared before the copy
                // replaces it.
                if (session_->Exists(target) && session_->IsReadOnly(target))
                  session_->SetNormal(target);
                // A failed copy is tried once more.
                return session_->CopyIn(file, target) || session_->CopyIn(file, target);
              });
}

// Follows the source tree, so extra files on the volume are not counted, and the first copy that
// cannot be opened ends the walk with false.
bool CDirectoryCopier::MeasureCopy(const std::string& source, const std::string& destination) {
  return Walk(source, destination, false, [this](const std::string&, const std::string& target) {
    if (session_->Exists(target) && session_->IsReadOnly(target)) session_->SetNormal(target);
    if (!session_->OpenForReading(target)) return false;
    ++destination_files_;
    return true;
  });
}

bool CDirectoryCopier::Walk(const std::string& source, const std::string& destination,
                            bool make_folders, const FileAction& action) {
  if (!EndsInSeparator(source) || !EndsInSeparator(destination)) {
    error_ = "a folder path must end in a separator";
    return false;
  }
  std::string volume_path;
  return OpenDestination(destination, volume_path) &&
         WalkFolder(source, volume_path, make_folders, action);
}

bool CDirectoryCopier::WalkFolder(const std::string& source, const std::string& volume_path,
                                  bool make_folders, const FileAction& action) {
  std::vector<SourceEntry> entries;
  if (!ListSource(source, entries)) {
    error_ = source + " cannot be listed";
    return false;
  }
  for (const SourceEntry& entry : entries) {
    const std::string target = Join(volume_path, entry.name);
    if (entry.skipped) continue;
    if (entry.folder) {
      // Leaves out the folder with everything beneath it; files whose names start with a dot are
      // still handled.
      if (entry.name.front() == '.') continue;
      if (make_folders && !session_->MakeFolder(target)) {
        error_ = session_->error();
        return false;
      }
      // The added slash keeps the source ending in a separator, which the plain joining of names
      // in this method relies on.
      if (!WalkFolder(source + entry.name + "/", target, make_folders, action)) return false;
      continue;
    }
    // A stop takes effect between files; a copy already running, with its retry, finishes first.
    if (Stopped()) return false;
    if (!action(source + entry.name, target)) {
      error_ = session_->error();
      return false;
    }
  }
  return true;
}

}  // namespace station
