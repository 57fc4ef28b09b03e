/*
 * Describes block devices and mounts from the text files Linux offers in sysfs and its mount
 * table. Lookups by number or name build a sysfs link and pass it to BlockDeviceAt, which resolves
 * it and reads the attributes of the device and its disk. ReadSmallFile does the reading and the
 * parsers work on plain text. A missing or malformed required attribute gives nullopt, and a bad
 * mount line is left out.
 */
#include "linux_block.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

namespace fs = std::filesystem;

// sysfs attributes are a line or two; a mount table of a busy machine stays well below this.
constexpr std::streamsize kMaxFileSize = 1 << 20;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  text = Trim(text);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be the number: "12a" fails although from_chars would read 12, and so
  // does a number too large for T.
  return error == std::errc() && end == text.data() + text.size();
}

template <typename T>
bool ReadNumberAttribute(const fs::path& path, T& value) {
  std::optional<std::string> text = ReadSmallFile(path.string());
  return text && ParseNumber(*text, value);
}

bool ReadDeviceNumberAttribute(const fs::path& folder, uint32_t& major, uint32_t& minor) {
  std::optional<std::string> text = ReadSmallFile((folder / "dev").string());
  return text && ParseDeviceNumberText(*text, major, minor);
}

// A block device from its sysfs folder (the canonical folder under devices/).
std::optional<BlockDevice> BlockDeviceAt(const fs::path& link) {
  std::error_code error;
  // Entries under dev/block and class/block are symbolic links. Resolving them gives the real
  // folder, whose name is the device's and whose parent, for a partition, is the disk's folder.
  fs::path folder = fs::canonical(link, error);
  if (error) return std::nullopt;
  BlockDevice device;
  device.name = folder.filename().string();
  if (!ReadDeviceNumberAttribute(folder, device.major, device.minor)) return std::nullopt;
  // A whole disk is its own disk; for sda1 this moves up to sda, while start_sectors and the
  // number come from the partition's folder.
  fs::path disk = folder;
  if (fs::exists(folder / "partition", error)) {
    if (!ReadNumberAttribute(folder / "partition", device.partition) || device.partition == 0) {
      return std::nullopt;
    }
    disk = folder.parent_path();
    if (!ReadNumberAttribute(folder / "start", device.start_sectors)) return std::nullopt;
  }
  device.disk_name = disk.filename().string();
  if (!ReadDeviceNumberAttribute(disk, device.disk_major, device.disk_minor)) return std::nullopt;
  uint32_t removable = 0;
  // The flag is read from the disk's folder, which is where sysfs keeps it. A missing attribute
  // counts as not removable.
  device.removable = ReadNumberAttribute(disk / "removable", removable) && removable != 0;
  // The size is optional, unlike the device numbers: without it the device is still returned, with
  // 0 sectors.
  if (!ReadNumberAttribute(folder / "size", device.size_sectors)) device.size_sectors = 0;
  return device;
}

// Mount table fields escape blank, tab, newline and backslash as three octal digits.
std::string UnescapeMountField(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // Needs three characters after the backslash. "My\040Disk" gives 4 * 8 = 32, a blank, so the
    // result is "My Disk".
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view digits = field.substr(i + 1, 3);
      unsigned value = 0;
      bool octal = digits.size() == 3;
      for (char c : digits) {
        octal = octal && c >= '0' && c <= '7';
        value = value * 8 + static_cast<unsigned>(c - '0');
      }
      // Sequences that are not octal or exceed a byte, such as \777 with 511, are not escapes; the
      // backslash is then copied as it stands.
      if (octal && value <= 0xFF) {
        text.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    text.push_back(field[i]);
  }
  return text;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read piece by piece: the files are small, and a buffer of the whole limit, filled and freed
  // at each of the many lookups of a letter, cost more than the reading.
  std::string text;
  char piece[4096];
  // Reading stops at kMaxFileSize, and a longer file is returned cut off there, without an error.
  while (static_cast<std::streamsize>(text.size()) < kMaxFileSize) {
    const std::streamsize want = std::min<std::streamsize>(
        sizeof piece, kMaxFileSize - static_cast<std::streamsize>(text.size()));
    in.read(piece, want);
    // Reaching the end sets eofbit and failbit, not badbit, so a short last piece is still kept.
    if (in.bad()) return std::nullopt;
    text.append(piece, static_cast<size_t>(in.gcount()));
    if (in.gcount() < want) break;
  }
  return text;
}

// Takes "major:minor" text such as "8:1\n". On failure major may already have been written, so the
// outputs count only when the result is true.
bool ParseDeviceNumberText(std::string_view text, uint32_t& major, uint32_t& minor) {
  text = Trim(text);
  size_t colon = text.find(':');
  return colon != std::string_view::npos && ParseNumber(text.substr(0, colon), major) &&
         ParseNumber(text.substr(colon + 1), minor);
}

std::optional<BlockDevice> FindBlockDevice(const std::string& sysfs, uint32_t major,
                                           uint32_t minor) {
  fs::path link =
      fs::path(sysfs) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
  std::optional<BlockDevice> device = BlockDeviceAt(link);
  // The link must lead to the device it is named after.
  if (device && (device->major != major || device->minor != minor)) return std::nullopt;
  return device;
}

std::optional<BlockDevice> FindBlockDeviceByName(const std::string& sysfs, std::string_view name) {
  // The name becomes one path component, so a slash or a dot name that would lead out of
  // class/block is refused.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  return BlockDeviceAt(fs::path(sysfs) / "class" / "block" / std::string(name));
}

std::optional<std::string> DiskOfScsiGeneric(const std::string& sysfs, std::string_view sg_name) {
  if (sg_name.empty() || sg_name.find('/') != std::string_view::npos) return std::nullopt;
  fs::path folder =
      fs::path(sysfs) / "class" / "scsi_generic" / std::string(sg_name) / "device" / "block";
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  for (const fs::directory_entry& entry : entries) {
    // Returns the first entry of the folder, whose name is the disk's; an empty folder falls
    // through to nullopt.
    return entry.path().filename().string();
  }
  return std::nullopt;
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream words{std::string(line)};
    std::vector<std::string> owned;
    for (std::string word; words >> word;) owned.push_back(word);
    // The optional fields end with a lone "-"; the six fixed fields come before them.
    constexpr size_t kFixedFields = 6;
    // The search starts behind the fixed fields, so a "-" among them is not taken for the
    // separator.
    size_t separator = kFixedFields;
    while (separator < owned.size() && owned[separator] != "-") ++separator;
    // Type and source must follow the separator; a line without one ends with separator at
    // owned.size() and is skipped here too. In "25 1 8:1 / /home rw shared:1 - ext4 /dev/sda1 rw"
    // the separator is word 7 and the source word 9, counting from 0.
    if (separator + 2 >= owned.size()) continue;
    MountEntry entry;
    if (!ParseDeviceNumberText(owned[2], entry.major, entry.minor)) continue;
    entry.mount_point = UnescapeMountField(owned[4]);
    entry.source = UnescapeMountField(owned[separator + 2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
  std::optional<std::string> text = ReadSmallFile(path);
  // An unreadable table gives an empty list, the same as one without usable lines.
  return text ? ParseMountTable(*text) : std::vector<MountEntry>();
}

}  // namespace platform
