#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/volume_files.h"
#include "volume_blocks.h"

// The three kinds of file session behind VolumeFiles::Open.
namespace platform {

// How long one of the host's volume tools (mount, losetup, mtools) may take before it is stopped.
inline constexpr uint32_t kVolumeToolLimitMs = 120000;

// A folder of the host: a volume mounted there, or a FUSE mount made for the session. `blocks`,
// when given, is asked before each operation whether the drive is ready.
class FolderVolumeFiles : public VolumeFiles {
 public:
  FolderVolumeFiles(std::string root, std::unique_ptr<LetterBlocks> blocks)
      : root_(std::move(root)), blocks_(std::move(blocks)) {}

  bool List(const std::string& folder, std::vector<VolumeEntry>& entries) override;
  bool MakeFolder(const std::string& path) override;
  bool CopyIn(const std::string& host_file, const std::string& path) override;
  bool Exists(const std::string& path, bool* directory) override;
  bool IsReadOnly(const std::string& path) override;
  bool SetNormal(const std::string& path) override;
  bool OpenForReading(const std::string& path) override;
  bool ReadFile(const std::string& path, std::string& contents) override;
  bool FreeSpace(uint64_t& total_bytes, uint64_t& free_bytes) override;

 protected:
  bool Ready(std::string_view operation);
  std::string Full(const std::string& path) const;

  std::string root_;
  std::unique_ptr<LetterBlocks> blocks_;
};

// An exFAT or NTFS volume on a loop device over the blocks' file, FUSE-mounted for the session.
std::unique_ptr<VolumeFiles> OpenFuseVolumeFiles(std::unique_ptr<LetterBlocks> blocks,
                                                 const std::string& image, uint64_t offset,
                                                 std::string* error);

// A FAT volume through mtools on the blocks' file at the volume's offset.
std::unique_ptr<VolumeFiles> OpenMtoolsVolumeFiles(std::unique_ptr<LetterBlocks> blocks,
                                                   const std::string& image, uint64_t offset);

// Free space of a FAT volume from its first FAT, read through the drive.
bool FatFreeSpaceOf(LetterBlocks& blocks, uint64_t& total_bytes, uint64_t& free_bytes);

}  // namespace platform
