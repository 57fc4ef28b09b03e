#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What sysfs and the mount table tell about block devices, read from the folders of
// device_folders.h so that a test can lay out a fake tree.
namespace platform {

// The device number the storage controls report for a Linux block device.
constexpr uint32_t LinuxDeviceNumber(uint32_t major, uint32_t minor) {
  return major << 20 | (minor & 0xFFFFF);
}
constexpr uint32_t MajorOfDeviceNumber(uint32_t number) {
  return number >> 20;
}
constexpr uint32_t MinorOfDeviceNumber(uint32_t number) {
  return number & 0xFFFFF;
}

struct BlockDevice {
  std::string name;  // "sdb1"
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t partition = 0;  // 0 for a whole disk
  std::string disk_name;   // the whole disk: "sdb"
  uint32_t disk_major = 0;
  uint32_t disk_minor = 0;
  bool removable = false;      // the whole disk's flag
  uint64_t start_sectors = 0;  // 512-byte units from the start of the disk
  uint64_t size_sectors = 0;   // 512-byte units
  bool IsCdRom() const { return disk_name.starts_with("sr"); }
};

// The block device <sysfs>/dev/block/<major>:<minor>; none when sysfs does not list it.
std::optional<BlockDevice> FindBlockDevice(const std::string& sysfs, uint32_t major,
                                           uint32_t minor);
// The block device of that name (<sysfs>/class/block/<name>).
std::optional<BlockDevice> FindBlockDeviceByName(const std::string& sysfs, std::string_view name);
// The disk a SCSI generic node ("sg2") belongs to; none for a generic node without a disk.
std::optional<std::string> DiskOfScsiGeneric(const std::string& sysfs, std::string_view sg_name);

// "major:minor" as sysfs writes it.
bool ParseDeviceNumberText(std::string_view text, uint32_t& major, uint32_t& minor);

struct MountEntry {
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string mount_point;
  std::string source;
};

// The entries of a /proc/<pid>/mountinfo text; malformed lines are left out.
std::vector<MountEntry> ParseMountTable(std::string_view text);
std::vector<MountEntry> ReadMountTable(const std::string& path);

// A whole small file (sysfs attribute, mount table); none when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path);

}  // namespace platform
