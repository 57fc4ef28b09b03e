/*
 * Maps the drive letters D to Z onto Linux volumes through a folder whose entries are named after
 * the letters. An entry is either a symbolic link to a device or backend path, or a directory on
 * which a volume is mounted. FindLetterVolume resolves an entry with the help of sysfs and the
 * mount table, and the type, label and free space queries build on its result. LinkDriveLetter and
 * UnlinkDriveLetters create and remove the links.
 */
#include "platform/drive_letters.h"

#include <sys/statvfs.h>

#include <cctype>
#include <filesystem>
#include <optional>

#include "linux_block.h"
#include "platform/backend_registry.h"
#include "platform/device_folders.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/volume_files.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr char kFirstLetter = 'D';

uint32_t DriveTypeOf(const std::optional<BlockDevice>& block) {
  // A device that was not found in sysfs has an unknown type; it is not assumed to be fixed.
  if (!block) return kDriveUnknown;
  if (block->IsCdRom()) return kDriveCdRom;
  return block->removable ? kDriveRemovable : kDriveFixed;
}

// The last entry wins: a later mount on the same folder hides the earlier ones.
std::optional<MountEntry> MountOn(const std::vector<MountEntry>& mounts, const std::string& point) {
  std::optional<MountEntry> found;
  for (const MountEntry& mount : mounts) {
    if (mount.mount_point == point) found = mount;
  }
  return found;
}

// Finds where a device is mounted, by its node name or by its device numbers, since the mount
// table may name the same device differently. Major 0 is left out of the number test because Linux
// uses it for file systems without a block device.
std::optional<MountEntry> MountOf(const std::vector<MountEntry>& mounts, const std::string& node,
                                  const std::optional<BlockDevice>& block) {
  for (const MountEntry& mount : mounts) {
    if (mount.source == node) return mount;
    if (block && mount.major != 0 && mount.major == block->major && mount.minor == block->minor) {
      return mount;
    }
  }
  return std::nullopt;
}

// udev writes bytes outside plain characters of a label as \xHH.
std::string DecodeLabel(std::string_view name) {
  std::string label;
  for (size_t i = 0; i < name.size(); ++i) {
    // The length test makes sure that both hex digits exist: "A\x20B" becomes "A B", while a
    // cut-off "\x2" is copied as it stands. Skipping 3 here and 1 in the loop header passes the
    // four characters of the escape.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      label.push_back(
          static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
      continue;
    }
    label.push_back(name[i]);
  }
  return label;
}

}  // namespace

// Fills volume only on success; on failure the caller's value stays untouched. A volume that is
// known but not mounted still succeeds, with an empty mount_point.
bool FindLetterVolume(char letter, LetterVolume& volume) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (upper < kFirstLetter || upper > 'Z') return false;
  DeviceFolders folders = CurrentDeviceFolders();
  fs::path entry = fs::path(folders.volumes) / std::string(1, upper);
  std::error_code error;
  // symlink_status looks at the entry itself, so a link whose target is gone is still seen as a
  // link.
  fs::file_status status = fs::symlink_status(entry, error);
  if (error || !fs::exists(status)) return false;

  LetterVolume found;
  found.letter = upper;
  std::optional<BlockDevice> block;
  if (fs::is_symlink(status)) {
    std::string target = fs::read_symlink(entry, error).string();
    if (error || target.empty()) return false;
    // A backend's path (a simulated drive, or a test's disk) stands for the drive itself.
    if (MatchPathBackend(target).prefixed) {
      found.device = target;
      found.drive_type = kDriveRemovable;  // a simulated drive is a USB flash drive
      volume = std::move(found);
      return true;
    }
    // A relative link counts from the folder that holds it, not from the working directory of the
    // process.
    fs::path node =
        fs::path(target).is_absolute() ? fs::path(target) : entry.parent_path() / target;
    found.device = node.lexically_normal().string();
    block = FindBlockDeviceByName(folders.sysfs, node.filename().string());
    const std::vector<MountEntry> mounts = ReadMountTable(folders.mountinfo);
    if (std::optional<MountEntry> mount = MountOf(mounts, found.device, block)) {
      found.mount_point = mount->mount_point;
    }
  } else if (fs::is_directory(status)) {
    std::optional<MountEntry> mount = MountOn(ReadMountTable(folders.mountinfo), entry.string());
    if (!mount) return false;  // an empty folder: the letter has no volume now
    found.mount_point = entry.string();
    found.device = mount->source;
    // The device numbers are the surer key. The source name is used only if they give no block
    // device, and only if it lies under the device folder, as a source may also be something other
    // than a node.
    if (mount->major != 0) block = FindBlockDevice(folders.sysfs, mount->major, mount->minor);
    if (!block && mount->source.starts_with(folders.dev + "/")) {
      block = FindBlockDeviceByName(folders.sysfs, fs::path(mount->source).filename().string());
    }
  } else {
    return false;
  }
  found.drive_type = DriveTypeOf(block);
  volume = std::move(found);
  return true;
}

// Returns the letter that device holds, or gives it the first free one; 0 means failure, with the
// last error set. The target is compared as text, so the same device under another path would get
// a second letter.
char LinkDriveLetter(const std::string& device) {
  const fs::path folder = CurrentDeviceFolders().volumes;
  std::error_code error;
  if (device.empty() || !fs::is_directory(folder, error)) {
    SetLastError(error::kPathNotFound);
    return 0;
  }
  // The existing links are searched in full before one is created, so linking the same device
  // again returns its old letter even when an earlier one has become free.
  for (char letter = kFirstLetter; letter <= 'Z'; ++letter) {
    const fs::path entry = folder / std::string(1, letter);
    if (fs::is_symlink(fs::symlink_status(entry, error)) &&
        fs::read_symlink(entry, error).string() == device) {
      return letter;
    }
  }
  // Two disks arriving at once race for a letter; the link itself decides who got it.
  for (char letter = kFirstLetter; letter <= 'Z'; ++letter) {
    // Creating a link fails if the name is taken, so no separate test for a free letter is needed
    // and the loop just moves on to the next.
    fs::create_symlink(device, folder / std::string(1, letter), error);
    if (!error) return letter;
  }
  SetLastError(error::kNotReady);
  return 0;
}

// Removes each link whose target text equals device and returns how many went. Mounted directories
// and links to other devices stay.
int UnlinkDriveLetters(const std::string& device) {
  const fs::path folder = CurrentDeviceFolders().volumes;
  int removed = 0;
  std::error_code error;
  for (char letter = kFirstLetter; letter <= 'Z'; ++letter) {
    const fs::path entry = folder / std::string(1, letter);
    if (fs::is_symlink(fs::symlink_status(entry, error)) &&
        fs::read_symlink(entry, error).string() == device && fs::remove(entry, error)) {
      ++removed;
    }
  }
  return removed;
}

uint32_t GetDriveType(char letter) {
  LetterVolume volume;
  return FindLetterVolume(letter, volume) ? volume.drive_type : kDriveNoRootDir;
}

bool GetVolumeLabel(char letter, std::string& label) {
  label.clear();
  LetterVolume volume;
  // Backend drives have no entry in the label folder, which holds links named after the labels
  // that point to device nodes.
  if (!FindLetterVolume(letter, volume) || MatchPathBackend(volume.device).prefixed) {
    return false;
  }
  std::string device_name = fs::path(volume.device).filename().string();
  std::error_code error;
  fs::directory_iterator entries(CurrentDeviceFolders().labels, error);
  if (error) return false;
  for (const fs::directory_entry& entry : entries) {
    fs::path target = fs::read_symlink(entry.path(), error);
    // Only the last path component is compared, because these links are usually relative, such as
    // "../../sdb1", while the volume holds a full path.
    if (error || target.filename().string() != device_name) continue;
    label = DecodeLabel(entry.path().filename().string());
    return true;
  }
  return false;
}

bool GetDiskFreeSpace(char letter, uint64_t& total_bytes, uint64_t& free_bytes) {
  LetterVolume volume;
  if (!FindLetterVolume(letter, volume)) {
    SetLastError(error::kPathNotFound);
    return false;
  }
  if (volume.mount_point.empty()) {
    // A volume the host has not mounted answers through a file session of its own (a FAT volume
    // from its first FAT, without a mount).
    std::string why;
    std::unique_ptr<VolumeFiles> files = VolumeFiles::Open(letter, &why);
    if (files == nullptr || !files->FreeSpace(total_bytes, free_bytes)) {
      SetLastError(error::kNotReady);
      return false;
    }
    return true;
  }
  struct statvfs info {};
  if (statvfs(volume.mount_point.c_str(), &info) < 0) {
    SetLastError(error::kNotReady);
    return false;
  }
  // Both block counts are in units of f_frsize, and they are widened to 64 bits before the product
  // so that it cannot overflow a narrower type. f_bfree includes the blocks reserved for
  // privileged users.
  total_bytes = uint64_t{info.f_blocks} * info.f_frsize;
  free_bytes = uint64_t{info.f_bfree} * info.f_frsize;
  return true;
}

}  // namespace platform
