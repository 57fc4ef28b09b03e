/*
 * Builds NTFS and exFAT file systems in image files by running the external mkfs programs, and
 * helps to copy the result sparingly. MakeFileSystemImage creates an image that is one large hole,
 * which the program then fills where it needs to. FileDataExtents lists the parts of a file that
 * hold data, and MakeScratchFolder supplies a private folder for such work.
 */
#include "platform/file_system_maker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/program_run.h"
#include "sector_bytes.h"
#include "unique_fd.h"

namespace platform {

namespace {

constexpr size_t kExfatLabelCharacters = 11;
// The geometry NTFS records, as a host reports it for a disk that gives only its size.
constexpr const char* kHeads = "255";
constexpr const char* kSectorsPerTrack = "63";

std::vector<std::string> MakerArguments(const FileSystemRequest& request, const std::string& path) {
  if (request.kind == MadeFileSystem::kNtfs) {
    // The partition's first sector and the disk geometry are passed because mkfs.ntfs cannot learn
    // them from a plain image file.
    return {"mkfs.ntfs", "-F",
            "-Q",        "-q",
            "-L",        request.label,
            "-s",        "512",
            "-p",        std::to_string(request.first_lba),
            "-H",        kHeads,
            "-S",        kSectorsPerTrack,
            path,        std::to_string(request.sectors)};
  }
  return {"mkfs.exfat", "-L", request.label.substr(0, kExfatLabelCharacters), path};
}

}  // namespace

bool MakeFileSystemImage(const FileSystemRequest& request, const std::string& image_path,
                         std::string* error) {
  std::string ignored;
  // Lets the code below write a message without testing the pointer each time.
  if (error == nullptr) error = &ignored;
  if (request.sectors == 0) {
    *error = "a file system of no sectors";
    return false;
  }
  {
    // Truncating to zero and then extending leaves no old data in the image and takes up almost no
    // space. The inner scope closes the file before the program opens it.
    UniqueFd file(open(image_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid() ||
        ftruncate(file.get(), static_cast<off_t>(request.sectors * kSectorBytes)) != 0) {
      *error = "no image file " + image_path;
      return false;
    }
  }
  const std::vector<std::string> argv = MakerArguments(request, image_path);
  const ProgramResult result = RunProgram(argv, kFileSystemMakerLimitMs);
  if (!result.started) {
    *error = argv[0] + " is not installed";
  } else if (result.timed_out) {
    *error = argv[0] + " ran past its limit and was killed";
  } else if (result.exit_code != 0) {
    *error = argv[0] + " failed with exit code " + std::to_string(result.exit_code) + ": " +
             result.output;
  }
  return result.Succeeded();
}

// Returns pairs of offset and length in rising order. A large file with data only in its first
// 8192 bytes gives the single pair (0, 8192). The list is empty if the file cannot be opened or
// has no data.
std::vector<std::pair<uint64_t, uint64_t>> FileDataExtents(const std::string& path) {
  std::vector<std::pair<uint64_t, uint64_t>> extents;
  UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return extents;
  const off_t end = lseek(file.get(), 0, SEEK_END);
  for (off_t at = 0; at < end;) {
    const off_t data = lseek(file.get(), at, SEEK_DATA);
    // SEEK_DATA fails once only a hole is left before the end, which is the normal way out of the
    // loop.
    if (data < 0) break;
    off_t hole = lseek(file.get(), data, SEEK_HOLE);
    if (hole < 0) hole = end;
    extents.emplace_back(static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data));
    at = hole;
  }
  return extents;
}

std::string MakeScratchFolder(const std::string& stem) {
  // Prefers the memory-backed /dev/shm, if it can be written to, over the ordinary temporary
  // folder.
  const std::string parent = access("/dev/shm", W_OK | X_OK) == 0
                                 ? "/dev/shm"
                                 : std::filesystem::temp_directory_path().string();
  std::string folder = parent + "/" + stem + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so folder holds the real name afterwards. The
  // folder is open to its owner only, and removing it is left to the caller.
  if (mkdtemp(folder.data()) == nullptr) return {};
  return folder;
}

}  // namespace platform
