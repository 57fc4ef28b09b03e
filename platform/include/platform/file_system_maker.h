#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/api.h"

// Laying down NTFS and exFAT: the host's mkfs.ntfs and mkfs.exfat make the file system in a
// sparse file of the volume's size, whose data extents the caller then writes to the volume
// through the drive (so the drive's own faults apply and no root is needed). Formats are quick,
// on fixed media too: how the file system is laid down is the platform's.
namespace platform {

enum class MadeFileSystem : uint8_t { kNtfs, kExfat };

struct FileSystemRequest {
  MadeFileSystem kind = MadeFileSystem::kNtfs;
  std::string label;       // given to the tool as one argument, whatever it holds
  uint64_t sectors = 0;    // 512-byte sectors of the volume
  uint64_t first_lba = 0;  // where the volume starts on its drive (NTFS records it)
};

// The longest a maker may run before it is killed.
inline constexpr uint32_t kFileSystemMakerLimitMs = 10 * 60 * 1000;

// Makes the file system in a new sparse file at `image_path` (replaced when it exists). False
// with `*error` naming the cause: no sectors, the tool missing, failing or killed past its limit.
// An exFAT label is cut to its 11 characters.
PLATFORM_API bool MakeFileSystemImage(const FileSystemRequest& request,
                                      const std::string& image_path, std::string* error);

// The byte ranges of a file that hold data, ascending (offset, length); holes are left out.
PLATFORM_API std::vector<std::pair<uint64_t, uint64_t>> FileDataExtents(const std::string& path);

// A new folder for scratch files such as a file system image: in memory where the host offers
// it (/dev/shm), else the temporary folder. Empty when none can be made.
PLATFORM_API std::string MakeScratchFolder(const std::string& stem);

}  // namespace platform
