/*
 * Chooses how to reach the files of a drive letter's volume, and implements the session over a
 * host folder and the free-space count of a FAT volume. Open uses the folder of a mounted volume
 * directly; otherwise it opens the letter's blocks, finds the host file or device node that holds
 * them, and lets the file system named in the boot sector choose mtools or a FUSE mount. The
 * folder session puts each operation to the drive first, then works on its root joined with the
 * caller's relative path.
 */
#include "platform/volume_files.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/backend_registry.h"
#include "platform/drive_letters.h"
#include "platform/error_codes.h"
#include "platform/fat_free_space.h"
#include "platform/last_error.h"
#include "volume_sessions.h"

namespace platform {

namespace fs = std::filesystem;

VolumeFiles::~VolumeFiles() = default;

std::unique_ptr<VolumeFiles> VolumeFiles::Open(char letter, std::string* error) {
  std::string ignored;
  // A caller may pass null; the text then goes to a local string, so the code below can write
  // through `error` without testing it.
  if (error == nullptr) error = &ignored;
  LetterVolume volume;
  if (!FindLetterVolume(letter, volume)) {
    *error = std::string("the letter ") + letter + ": names no volume";
    return nullptr;
  }
  // An already mounted volume is served from its folder without opening the drive; with null
  // blocks, Ready has nothing to ask and answers true.
  if (!volume.mount_point.empty()) {
    return std::make_unique<FolderVolumeFiles>(volume.mount_point, nullptr);
  }
  std::unique_ptr<LetterBlocks> blocks = LetterBlocks::Open(letter, error);
  if (!blocks) return nullptr;
  // The file that holds the volume's blocks: a backend's block file at the volume's place on the
  // drive, or the block device node of the volume itself.
  std::string image;
  // Byte offset of the volume inside `image`; it stays 0 for the volume's own device node.
  uint64_t offset = 0;
  PathBackendMatch match = MatchPathBackend(volume.device);
  if (match.prefixed) {
    uint32_t os_error = 0;
    if (!match.registered || match.backends.block_file == nullptr ||
        !match.backends.block_file(match.target, image, os_error)) {
      *error = volume.device + " keeps its blocks in no file the host can reach";
      return nullptr;
    }
    // The backend's file starts at the drive's first sector, so the volume's place becomes a byte
    // offset: sector 2048 gives 2048 * 512 = 1048576.
    offset = blocks->first_sector() * 512;
    if (match.backends.file_operation != nullptr) {
      // The lambda keeps its own copies because `match` ends with this function while `blocks`
      // lives on in the session. It is set before Ready("open"), so that the backend is asked
      // about the opening too.
      blocks->CheckFileOperations([check = match.backends.file_operation, target = match.target](
                                      std::string_view operation, uint32_t& code) {
        return check(target, operation, code);
      });
      if (!blocks->Ready("open")) {
        *error = std::string("the volume ") + letter + ": cannot be opened (error " +
                 std::to_string(GetLastError()) + ")";
        return nullptr;
      }
    }
  } else {
    image = volume.device;
  }
  // From here the session owns `blocks`, which keeps the drive's handle open as long as the
  // session lives.
  switch (blocks->file_system()) {
    case FileSystemName::kFat12:
    case FileSystemName::kFat16:
    case FileSystemName::kFat32:
      return OpenMtoolsVolumeFiles(std::move(blocks), image, offset);
    case FileSystemName::kNtfs:
    case FileSystemName::kExfat:
      return OpenFuseVolumeFiles(std::move(blocks), image, offset, error);
    case FileSystemName::kNone:
      break;
  }
  *error = std::string("the volume ") + letter + ": holds no FAT, exFAT or NTFS file system";
  return nullptr;
}

bool FolderVolumeFiles::Ready(std::string_view operation) {
  // The last error is read straight after the failed check, before another call can replace it.
  if (blocks_ == nullptr || blocks_->Ready(operation)) return true;
  error_ = "the drive is not there or not ready (error " + std::to_string(GetLastError()) + ")";
  return false;
}

std::string FolderVolumeFiles::Full(const std::string& path) const {
  // An empty path means the root itself, without a trailing slash.
  return path.empty() ? root_ : root_ + "/" + path;
}

bool FolderVolumeFiles::List(const std::string& folder, std::vector<VolumeEntry>& entries) {
  entries.clear();
  if (!Ready("list")) return false;
  std::error_code failure;
  fs::directory_iterator it(Full(folder), failure);
  if (failure) {
    error_ = folder + ": " + failure.message();
    return false;
  }
  for (const fs::directory_entry& entry : it) {
    // is_directory follows symbolic links; an entry it cannot resolve, such as a dangling link, is
    // listed as no folder instead of failing the listing.
    entries.push_back({entry.path().filename().string(), entry.is_directory(failure)});
  }
  // The iterator's order is unspecified; sorting by bytes makes listings repeatable, with "B"
  // before "a".
  std::sort(entries.begin(), entries.end(),
            [](const VolumeEntry& a, const VolumeEntry& b) { return a.name < b.name; });
  return true;
}

bool FolderVolumeFiles::MakeFolder(const std::string& path) {
  if (!Ready("mkdir")) return false;
  std::error_code failure;
  // create_directory also returns false, with no error code, when the folder is there already;
  // `failure` tells the two cases apart. A missing parent is an error, since only the last folder
  // is made.
  if (!fs::create_directory(Full(path), failure)) {
    error_ = path + (failure ? ": " + failure.message() : ": exists already");
    return false;
  }
  return true;
}

bool FolderVolumeFiles::CopyIn(const std::string& host_file, const std::string& path) {
  if (!Ready("copy")) return false;
  std::error_code failure;
  // symlink_status looks at the link itself, so even a dangling link counts as existing.
  if (fs::exists(fs::symlink_status(Full(path), failure))) {
    error_ = path + ": exists already";
    return false;
  }
  if (!fs::copy_file(host_file, Full(path), fs::copy_options::none, failure)) {
    error_ = path + ": " + failure.message();
    return false;
  }
  return true;
}

// `*directory` is written only when the answer is true. False covers a missing path, a failed
// lookup and a drive that is not ready.
bool FolderVolumeFiles::Exists(const std::string& path, bool* directory) {
  if (!Ready("stat")) return false;
  std::error_code failure;
  const fs::file_status status = fs::status(Full(path), failure);
  if (failure || !fs::exists(status)) return false;
  if (directory != nullptr) *directory = fs::is_directory(status);
  return true;
}

bool FolderVolumeFiles::IsReadOnly(const std::string& path) {
  if (!Ready("stat")) return false;
  std::error_code failure;
  const fs::perms perms = fs::status(Full(path), failure).permissions();
  // Only the owner's write bit counts: mode 0444 is read-only, 0644 is not. A failed lookup
  // answers false.
  return !failure && (perms & fs::perms::owner_write) == fs::perms::none;
}

bool FolderVolumeFiles::SetNormal(const std::string& path) {
  if (!Ready("attr")) return false;
  std::error_code failure;
  // `add` leaves the other permission bits alone: 0444 becomes 0644.
  fs::permissions(Full(path), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                  failure);
  if (failure) error_ = path + ": " + failure.message();
  return !failure;
}

bool FolderVolumeFiles::OpenForReading(const std::string& path) {
  if (!Ready("read")) return false;
  std::error_code failure;
  // Tested before opening because a stream on Linux can open a folder without an error.
  if (!fs::is_regular_file(Full(path), failure)) {
    error_ = path + ": no file";
    return false;
  }
  std::ifstream in(Full(path), std::ios::binary);
  if (!in.is_open()) {
    error_ = path + ": cannot be opened";
    return false;
  }
  return true;
}

bool FolderVolumeFiles::ReadFile(const std::string& path, std::string& contents) {
  if (!Ready("read")) return false;
  std::error_code failure;
  if (!fs::is_regular_file(Full(path), failure)) {
    error_ = path + ": no file";
    return false;
  }
  std::ifstream in(Full(path), std::ios::binary);
  contents.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.is_open() || in.bad()) {
    error_ = path + ": cannot be read";
    return false;
  }
  return true;
}

bool FolderVolumeFiles::FreeSpace(uint64_t& total_bytes, uint64_t& free_bytes) {
  if (!Ready("free")) return false;
  struct statvfs info {};
  if (statvfs(root_.c_str(), &info) != 0) {
    error_ = root_ + ": its free space cannot be read";
    return false;
  }
  // statvfs counts blocks in units of f_frsize, not f_bsize: 1000 blocks of 4096 give 4096000
  // bytes. f_bfree includes blocks reserved for the superuser.
  total_bytes = uint64_t{info.f_blocks} * info.f_frsize;
  free_bytes = uint64_t{info.f_bfree} * info.f_frsize;
  return true;
}

bool FatFreeSpaceOf(LetterBlocks& blocks, uint64_t& total_bytes, uint64_t& free_bytes) {
  const std::optional<FatLayout> layout = ReadFatLayout(blocks.boot_sector());
  // LetterBlocks::Read counts in 512-byte sectors, so the layout's sector numbers fit it only when
  // the volume uses that size.
  if (!layout || layout->bytes_per_sector != 512) return false;
  // Rounded up to whole sectors: 513 bytes need 2.
  const uint64_t fat_sectors = (layout->FatBytesNeeded() + 511) / 512;
  FreeClusterCounter counter(*layout);
  std::vector<uint8_t> piece;
  for (uint64_t done = 0; done < fat_sectors;) {
    // Reads at most 64 KiB at a time: 300 sectors go as 128, 128 and 44.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(128, fat_sectors - done));
    if (!blocks.Read(layout->reserved_sectors + done, count, piece)) return false;
    counter.Add(piece);
    done += count;
  }
  const std::optional<uint32_t> free = counter.Free();
  if (!free) return false;
  // The results are written only after every read and the count succeeded; a failure leaves the
  // caller's values untouched.
  total_bytes = uint64_t{layout->clusters} * layout->ClusterBytes();
  free_bytes = uint64_t{*free} * layout->ClusterBytes();
  return true;
}

}  // namespace platform
