/*
 * Finds the folder of the running program or of a loaded module, unless a ScopedProgramFolder has
 * put another in its place. The override is shared by the whole process and read under its mutex.
 * A folder that is found ends in a slash, so a file name can be appended directly; an empty string
 * means it could not be found.
 */
#include "platform/program_folder.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/file_version.h"

namespace platform {

namespace {

// The folder put in place by a ScopedProgramFolder, guarded because port workers ask for the
// folder while a test or tool may set it.
struct Override {
  std::mutex mutex;
  std::optional<std::string> folder;
};

Override& ProgramFolderOverride() {
  static Override value;
  return value;
}

std::string WithTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string ModuleFolder() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !program.has_parent_path()) return std::string();
  return WithTrailingSlash(program.parent_path().string());
}

}  // namespace

std::string ProgramFolder() {
  Override& o = ProgramFolderOverride();
  {
    std::lock_guard lock(o.mutex);
    // The copy is made while the lock is held, since another thread may replace the string.
    if (o.folder) return *o.folder;
  }
  return ModuleFolder();
}

std::string ModuleFilesFolder(const void* address) {
  Override& o = ProgramFolderOverride();
  {
    std::lock_guard lock(o.mutex);
    if (o.folder) return *o.folder;
  }
  const std::filesystem::path file = ModuleFilePath(address);
  if (!file.has_parent_path()) return std::string();
  return WithTrailingSlash(file.parent_path().string());
}

std::string ProgramFile(const std::string& name) {
  std::string folder = ProgramFolder();
  // Appending to an empty folder would give a bare name, which resolves against the current
  // directory.
  if (folder.empty()) return folder;
  return folder + name;
}

ScopedProgramFolder::ScopedProgramFolder(const std::string& folder) {
  Override& o = ProgramFolderOverride();
  std::lock_guard lock(o.mutex);
  // Scopes nest by keeping what they found, so they must end in reverse order: with A and then B
  // set, the end of B brings back A.
  had_previous_ = o.folder.has_value();
  if (had_previous_) previous_ = *o.folder;
  o.folder = WithTrailingSlash(folder);
}

ScopedProgramFolder::~ScopedProgramFolder() {
  Override& o = ProgramFolderOverride();
  std::lock_guard lock(o.mutex);
  if (had_previous_) {
    o.folder = previous_;
  } else {
    o.folder.reset();
  }
}

}  // namespace platform
