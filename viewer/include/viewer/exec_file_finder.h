#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "viewer/controller_code.h"

// Finds the execute-firmware image the record reader downloads: the image files lie beside the
// viewer in one folder per controller model, and their names carry the model.
namespace viewer {

struct ExecFileRequest {
  int controller_code = kCodeNone;
  bool downgrade = true;  // the viewer always asks for the downgrade firmware
};

class CExecFileFinder {
 public:
  // The search folder starts as the program's folder; a subclass appends its sub-folder.
  explicit CExecFileFinder(const ExecFileRequest& request);
  virtual ~CExecFileFinder();
  CExecFileFinder(const CExecFileFinder&) = delete;
  CExecFileFinder& operator=(const CExecFileFinder&) = delete;

  // Writes the path of the image, terminated, into `buffer` (`size` bytes). False when there is
  // no image, or the path and its terminator do not fit.
  virtual bool Find(char* buffer, size_t size) = 0;

  const std::string& directory() const { return directory_; }

 protected:
  const ExecFileRequest& request_;
  std::string directory_;
};

// Searches one folder for the first name, in name order, that matches a pattern.
class CPatternExecFileFinder : public CExecFileFinder {
 public:
  CPatternExecFileFinder(const ExecFileRequest& request, const char* sub_folder,
                         const char* pattern);
  bool Find(char* buffer, size_t size) override;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
};

// A code the table does not know: there is no image to find.
class CNoExecFileFinder : public CExecFileFinder {
 public:
  using CExecFileFinder::CExecFileFinder;
  bool Find(char* buffer, size_t size) override;
};

// Holds the finder of the last request; a new request replaces it.
class SelectExecFile {
 public:
  // Chooses the finder for the request, which must outlive it.
  void Select(const ExecFileRequest& request);
  // False when no finder was chosen yet.
  bool Find(char* buffer, size_t size);
  const CExecFileFinder* finder() const { return finder_.get(); }

 private:
  std::unique_ptr<CExecFileFinder> finder_;
};

// The folder (below the program's folder, with a trailing '/') and the name pattern of a code's
// image; false for a code outside the table.
bool ExecFileLocation(int controller_code, const char** sub_folder, const char** pattern);

// The buffer the reader hands the finder.
inline constexpr size_t kExecPathBufferSize = 1024;

}  // namespace viewer
