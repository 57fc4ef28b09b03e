#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading the kernel's attribute files under a sysfs tree.
namespace platform::sysfs {

// The attribute's text without the trailing newline and blanks; none when it cannot be read.
std::optional<std::string> ReadText(const std::string& dir, const std::string& name);
// Decimal or hex ("0x" prefix, or `hex` for files like idVendor that carry bare hex digits).
std::optional<uint32_t> ReadNumber(const std::string& dir, const std::string& name,
                                   bool hex = false);
// The first `length` bytes of a binary attribute; none when it holds fewer.
std::optional<std::vector<uint8_t>> ReadBytes(const std::string& dir, const std::string& name,
                                              size_t length);
// Names of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> List(const std::string& dir);
// The folder a symbolic link (or path) leads to, or none.
std::optional<std::string> Resolve(const std::string& path);

// The mount point of a block device or of one of its partitions in a mounts table
// (/proc/self/mounts layout: source, target, ... ; octal escapes in the target); empty if none.
std::string FindMountPoint(const std::string& mounts_file, const std::vector<std::string>& sources);

}  // namespace platform::sysfs
