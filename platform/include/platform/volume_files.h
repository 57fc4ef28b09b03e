#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/api.h"

// File-level work on the volume of a drive letter, for as long as the session object lives:
// listing, folders, copying host files in, attributes, reading, free space. Paths are relative to
// the volume's root, '/'-separated ("" is the root).
//
// Where the work happens:
//   - a volume mounted on the host: in its mount point;
//   - a FAT volume that is not mounted (a simulated drive's, or an unmounted block device's):
//     through mtools on the blocks' file at the volume's offset, without a mount and without root;
//   - an exFAT or NTFS volume that is not mounted: on a loop device over the volume's blocks,
//     mounted by exfat-fuse or ntfs-3g for the session only (root).
// Before every operation the session asks the drive whether it is there and ready (TEST UNIT
// READY through its volume handle), and tells a backend that keeps the drive's blocks in a file
// (a simulated drive's) which operation it is about to do (backend_registry.h): a drive that went
// away or faults fails the operation.
namespace platform {

struct VolumeEntry {
  std::string name;
  bool directory = false;
};

class PLATFORM_API VolumeFiles {
 public:
  // The session of a letter's volume; null with `*error` naming the cause.
  static std::unique_ptr<VolumeFiles> Open(char letter, std::string* error);
  virtual ~VolumeFiles();

  // The entries of a folder in name order, "." and ".." left out. False when it is no folder.
  virtual bool List(const std::string& folder, std::vector<VolumeEntry>& entries) = 0;
  // False when anything of that name exists already, or the parent is missing.
  virtual bool MakeFolder(const std::string& path) = 0;
  // Copies a host file to `path`; false when anything of that name exists already.
  virtual bool CopyIn(const std::string& host_file, const std::string& path) = 0;
  virtual bool Exists(const std::string& path, bool* directory = nullptr) = 0;
  virtual bool IsReadOnly(const std::string& path) = 0;
  // Clears the file's attributes (read-only among them).
  virtual bool SetNormal(const std::string& path) = 0;
  // Opens the file for reading (shared) and closes it again without reading its data; false
  // when it is no file or cannot be opened.
  virtual bool OpenForReading(const std::string& path) = 0;
  // The whole file; false when it cannot be read.
  virtual bool ReadFile(const std::string& path, std::string& contents) = 0;
  virtual bool FreeSpace(uint64_t& total_bytes, uint64_t& free_bytes) = 0;

  // Why the last operation failed.
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

}  // namespace platform
