#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class VolumeFiles;
}

// The preload copy: a host folder copied onto a drive letter's volume, then every copied file
// opened there again.
namespace station {

class CDirectoryCopier {
 public:
  CDirectoryCopier();
  virtual ~CDirectoryCopier();
  CDirectoryCopier(const CDirectoryCopier&) = delete;
  CDirectoryCopier& operator=(const CDirectoryCopier&) = delete;

  // Polled before each file: a stop ends the walk with false.
  std::function<bool()> stop_requested;

  // Copies the host folder `source` (ending in '/' or '\') into `destination`, a volume path
  // "E:\" or "E:\folder\". Folders whose names begin with '.' are left out, and links to folders
  // are never followed; files whose names begin with '.' are copied. A folder or file that
  // exists at the destination already fails the copy; a failed file copy is tried once more.
  bool CopyDirectoryTree(const std::string& source, const std::string& destination);
  // Walks the source the same way and opens each file at the destination for reading; false at
  // the first that cannot be read.
  bool MeasureCopy(const std::string& source, const std::string& destination);
  bool IsComplete() const { return source_files_ == destination_files_; }

  uint64_t source_files() const { return source_files_; }
  uint64_t destination_files() const { return destination_files_; }
  // Why the last walk failed.
  const std::string& error() const { return error_; }
  // Ends the volume's file session: what a mounted session wrote is on the drive afterwards.
  void Finish();

 private:
  // What a walk does with each file: (host file, volume path) -> done.
  using FileAction = std::function<bool(const std::string&, const std::string&)>;
  // Both walks: the same folders in the same order, folders made at the destination when asked.
  bool Walk(const std::string& source, const std::string& destination, bool make_folders,
            const FileAction& action);
  bool WalkFolder(const std::string& source, const std::string& volume_path, bool make_folders,
                  const FileAction& action);
  // The session of the destination's letter and the volume path after "X:\"; false with the
  // error set when the destination is no volume path or its volume cannot be opened.
  bool OpenDestination(const std::string& destination, std::string& volume_path);
  bool Stopped();

  uint64_t source_files_ = 0;
  uint64_t destination_files_ = 0;
  char letter_ = 0;
  std::unique_ptr<platform::VolumeFiles> session_;
  std::string error_;
};

}  // namespace station
