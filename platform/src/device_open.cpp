/*
 * Turns a device path into an open drive handle. OpenDevice lets ParseDevicePath sort the text
 * into a kind, and a switch passes it to the opener for that kind: a registered backend, a Linux
 * block device or a USB topology node. An opener that fails returns null and puts its code in
 * os_error, which OpenDevice publishes as the last error. Simulated drives also get process-wide
 * numbers, so that a folder can be reached through a physical drive path as well.
 */
#include "platform/device_open.h"

#include <cctype>
#include <charconv>
#include <map>
#include <mutex>
#include <vector>

#include "linux_block.h"
#include "linux_disk_device.h"
#include "platform/backend_registry.h"
#include "platform/device_folders.h"
#include "platform/drive_letters.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "topology_hub_device.h"

namespace platform {

namespace {

constexpr std::string_view kPhysicalDrive = "PHYSICALDRIVE";
constexpr std::string_view kHostController = "HCD";
constexpr uint32_t kMaxSimDrives = 0xFFFFF;

// Only text is folded to upper case, so prefix must already be in upper case, as both constants
// above are.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The number after a prefix: decimal digits only, none missing, none left over.
bool NumberAfter(std::string_view text, std::string_view prefix, uint32_t& number) {
  // A bare prefix is refused here, so digits below holds at least one character and digits[0] can
  // be read.
  if (!StartsWithNoCase(text, prefix) || text.size() == prefix.size()) return false;
  std::string_view digits = text.substr(prefix.size());
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // An overflow shows up in error and trailing text in end, so both "PHYSICALDRIVE4294967296" and
  // "PHYSICALDRIVE1x" are refused.
  return error == std::errc() && end == digits.data() + digits.size() &&
         std::isdigit(static_cast<unsigned char>(digits[0]));
}

// A two-way table between folders and drive numbers. A number is kFirstSimDriveNumber plus the
// folder's index in folders_, and entries are never removed or reordered, so a number keeps its
// meaning for the life of the process. mutex_ guards both containers.
class SimDriveNumbers {
 public:
  static SimDriveNumbers& Instance() {
    static SimDriveNumbers numbers;
    return numbers;
  }
  uint32_t NumberOf(const std::string& folder) {
    std::lock_guard lock(mutex_);
    // The first folder gets kFirstSimDriveNumber, the second one more, and asking again for the
    // first finds its entry and returns the same number. The 0 is a placeholder, replaced below
    // before the lock is released.
    auto [it, added] = numbers_.try_emplace(folder, 0);
    if (added) {
      // Beyond the range every further drive shares the last number; no process opens that many.
      size_t index = std::min<size_t>(folders_.size(), kMaxSimDrives);
      it->second = kFirstSimDriveNumber + static_cast<uint32_t>(index);
      if (index == folders_.size()) folders_.push_back(folder);
    }
    return it->second;
  }
  std::string FolderOf(uint32_t number) {
    std::lock_guard lock(mutex_);
    // The lower bound is tested first because the unsigned subtraction would wrap for a smaller
    // number. An unknown number gives an empty string, which OpenPhysicalDrive reports as a
    // missing file.
    if (number < kFirstSimDriveNumber || number - kFirstSimDriveNumber >= folders_.size()) {
      return {};
    }
    return folders_[number - kFirstSimDriveNumber];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, uint32_t> numbers_;
  std::vector<std::string> folders_;
};

// A drive of a registered backend ("sim:<folder>") with its disk controls.
std::unique_ptr<StorageDevice> OpenBackendDisk(std::string_view path, bool volume,
                                               uint32_t& os_error) {
  PathBackendMatch match = MatchPathBackend(path);
  if (!match.registered) {
    os_error = error::kNoBackend;
    return nullptr;
  }
  if (match.backends.disk == nullptr) {
    os_error = error::kNotSupported;
    return nullptr;
  }
  return match.backends.disk(match.target, volume, os_error);
}

std::unique_ptr<StorageDevice> OpenPhysicalDrive(uint32_t number, uint32_t& os_error) {
  // The number space is split in two: from kFirstSimDriveNumber up it is an index into the table
  // of simulated drives, and below that it encodes the major and minor numbers of a Linux block
  // device.
  if (number >= kFirstSimDriveNumber) {
    std::string folder = SimDriveFolder(number);
    if (folder.empty()) {
      os_error = error::kFileNotFound;
      return nullptr;
    }
    return OpenBackendDisk(std::string(kSimPathPrefix) + folder, false, os_error);
  }
  DeviceFolders folders = CurrentDeviceFolders();
  std::optional<BlockDevice> disk =
      FindBlockDevice(folders.sysfs, MajorOfDeviceNumber(number), MinorOfDeviceNumber(number));
  // Only a whole disk may be opened by number; a partition counts as not found.
  if (!disk || disk->partition != 0) {
    os_error = error::kFileNotFound;
    return nullptr;
  }
  return OpenLinuxDiskDevice(folders.dev + "/" + disk->name, os_error);
}

std::unique_ptr<StorageDevice> OpenVolume(char letter, uint32_t& os_error) {
  LetterVolume volume;
  if (!FindLetterVolume(letter, volume)) {
    os_error = error::kFileNotFound;
    return nullptr;
  }
  // A drive letter can stand for a backend's path instead of a device node, and the backend is
  // then told that it is opened as a volume.
  if (MatchPathBackend(volume.device).prefixed) {
    return OpenBackendDisk(volume.device, true, os_error);
  }
  return OpenLinuxDiskDevice(volume.device, os_error);
}

}  // namespace

DevicePath ParseDevicePath(std::string_view path) {
  DevicePath parsed;
  PathBackendMatch backend = MatchPathBackend(path);
  // Backend prefixes are tried before anything else. A prefix with nothing after it ends here and
  // does not fall through to be taken for a node path.
  if (backend.prefixed) {
    if (!backend.target.empty()) {
      parsed.kind = DevicePathKind::kSimDrive;
      parsed.target = backend.target;
    }
    return parsed;
  }
  if (path.starts_with(kDevicePrefix)) {
    std::string_view name = path.substr(kDevicePrefix.size());
    // Exactly a letter and a colon: "d:" gives the letter 'D', while a longer name such as "D:x"
    // ends up as a USB node.
    if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
      parsed.kind = DevicePathKind::kVolumeLetter;
      parsed.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    } else if (NumberAfter(name, kPhysicalDrive, parsed.number)) {
      parsed.kind = DevicePathKind::kPhysicalDrive;
    } else if (NumberAfter(name, kHostController, parsed.number)) {
      parsed.kind = DevicePathKind::kHostController;
    } else if (!name.empty()) {
      parsed.kind = DevicePathKind::kUsbNode;
      parsed.target = std::string(name);
    }
    return parsed;
  }
  if (!path.empty()) {
    parsed.kind = DevicePathKind::kNode;
    parsed.target = std::string(path);
  }
  return parsed;
}

HANDLE OpenDevice(const char* path) {
  SetLastErrorReason({});
  // A null path is parsed as an empty one, since a string_view must not be built from a null
  // pointer.
  DevicePath parsed = ParseDevicePath(path == nullptr ? std::string_view() : path);
  uint32_t os_error = error::kSuccess;
  std::unique_ptr<StorageDevice> device;
  switch (parsed.kind) {
    case DevicePathKind::kInvalid:
      os_error = error::kInvalidParameter;
      break;
    case DevicePathKind::kSimDrive:
      device = OpenBackendDisk(path, false, os_error);
      break;
    case DevicePathKind::kVolumeLetter:
      device = OpenVolume(parsed.letter, os_error);
      break;
    case DevicePathKind::kPhysicalDrive:
      device = OpenPhysicalDrive(parsed.number, os_error);
      break;
    case DevicePathKind::kHostController:
      device = OpenHostControllerByNumber(parsed.number, os_error);
      break;
    case DevicePathKind::kUsbNode:
      device = OpenTopologyNodeByPath(path, os_error);
      break;
    case DevicePathKind::kNode:
      device = OpenLinuxDiskDevice(parsed.target, os_error);
      break;
  }
  if (!device) {
    // An opener that fails without giving a code still has to leave an error, so success is
    // replaced by a general failure.
    SetLastError(os_error == error::kSuccess ? error::kGenFailure : os_error);
    return nullptr;
  }
  return AdoptDrive(std::move(device));
}

uint32_t SimDriveNumber(const std::string& canonical_folder) {
  return SimDriveNumbers::Instance().NumberOf(canonical_folder);
}

std::string SimDriveFolder(uint32_t number) {
  return SimDriveNumbers::Instance().FolderOf(number);
}

}  // namespace platform
