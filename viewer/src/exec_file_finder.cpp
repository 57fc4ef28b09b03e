/*
 * Finds the execute firmware file for a controller by looking up its folder and name pattern in a
 * table and searching below the program folder. SelectExecFile::Select builds the finder for a
 * request and Find passes the call on to it, so Select has to run first; without it Find returns
 * false. A code that the table lacks gets a finder that finds nothing, which leaves callers a
 * single failure path.
 */
#include "viewer/exec_file_finder.h"

#include <cstring>

#include "station/device/file_helpers.h"

namespace viewer {

namespace {

// The folder separates what the pattern cannot: "*260*.bin" fits a 260EN file name too, so the two
// models rely on ZE260/ and ZE260EN/.
struct ExecFileEntry {
  int code;
  const char* sub_folder;
  const char* pattern;
};

// The image folders as shipped beside the viewer, each joined to the program folder with '/'.
constexpr ExecFileEntry kExecFiles[] = {
    {kCodeE210Downgrade, "binary/ze210/FIRSTEXECUTE/", "*210v110PreformatExecute_2P*.bin"},
    {kCodeE210, "binary/ze210EWK/FIRSTEXECUTE/", "*210ePreformatExecute*.bin"},
    {kCodeE260, "bin/bin2/ZE260/", "*260*.bin"},
    {kCodeE230, "bin/bin2/ZE230/", "*230*.bin"},
    {kCodeE260En, "bin/bin2/ZE260EN/", "*260EN*.bin"},
    {kCodeE270, "bin/bin2/ZE270/", "*270*.bin"},
    {kCodeE170, "bin/bin2/ZE170/", "*170*.bin"},
};

}  // namespace

// Either output may be null when the caller does not want it. On false both are left untouched; on
// true they point at string literals, which the caller must not free.
bool ExecFileLocation(int controller_code, const char** sub_folder, const char** pattern) {
  for (const ExecFileEntry& entry : kExecFiles) {
    if (entry.code != controller_code) continue;
    if (sub_folder != nullptr) *sub_folder = entry.sub_folder;
    if (pattern != nullptr) *pattern = entry.pattern;
    return true;
  }
  return false;
}

CExecFileFinder::CExecFileFinder(const ExecFileRequest& request)
    : request_(request), directory_(station::GetExeDirectory()) {}

CExecFileFinder::~CExecFileFinder() = default;

CPatternExecFileFinder::CPatternExecFileFinder(const ExecFileRequest& request,
                                               const char* sub_folder, const char* pattern)
    : CExecFileFinder(request), pattern_(pattern) {
  // The table's folders end in '/', so Find can append the pattern or the name directly.
  directory_ += sub_folder;
}

// `size` counts the terminator: a 255-character path fits a 256-byte buffer, while a 256-character
// one gives false and leaves the buffer as it was.
bool CPatternExecFileFinder::Find(char* buffer, size_t size) {
  std::string name;
  if (buffer == nullptr || !station::FindFileContaining(directory_ + pattern_, "", &name)) {
    return false;
  }
  const std::string path = directory_ + name;
  // The path needs room for its terminator.
  if (path.size() >= size) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

bool CNoExecFileFinder::Find(char*, size_t) {
  return false;
}

void SelectExecFile::Select(const ExecFileRequest& request) {
  finder_.reset();
  const char* sub_folder = nullptr;
  const char* pattern = nullptr;
  if (ExecFileLocation(request.controller_code, &sub_folder, &pattern)) {
    finder_ = std::make_unique<CPatternExecFileFinder>(request, sub_folder, pattern);
  } else {
    finder_ = std::make_unique<CNoExecFileFinder>(request);
  }
}

bool SelectExecFile::Find(char* buffer, size_t size) {
  return finder_ != nullptr && finder_->Find(buffer, size);
}

}  // namespace viewer
