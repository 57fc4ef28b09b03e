#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/checker/disk_region_copy.h"

// The host's tools the volume level runs, each on a volume copied alone into a sparse file.
namespace sim::check {

// What blkid -p says of a file: TYPE, VERSION, LABEL, PTTYPE, ... (empty when it finds nothing).
std::map<std::string, std::string> Probe(const std::string& path, uint64_t bytes);

// "fat12", "fat16", "fat32", "ntfs", "exfat" from blkid's TYPE and VERSION; "" for another.
std::string FileSystemName(const std::map<std::string, std::string>& probe);

// Runs the file system's own check read-only; true when it finds the volume clean, else false
// with the tool's words.
bool CheckFileSystem(const std::string& file_system, const std::string& volume,
                     std::string* complaint);

// Calls `visit` with a host folder that holds the volume's tree (a copy for FAT, a read-only
// mount for NTFS and exFAT, gone after the call). False with the reason when the tree cannot be
// reached.
bool WithVolumeTree(const std::string& file_system, const std::string& volume,
                    const std::string& work, const std::function<void(const std::string&)>& visit,
                    std::string* reason);

// A folder's tree as the preload copy walks it: relative path -> true for a folder. Folders
// whose names begin with '.' and links to folders are left out.
std::map<std::string, bool> TreeOf(const std::string& root, bool as_preload);

// The first byte at which two files differ, the shorter one's size when one is a prefix of the
// other; -1 when equal or when one cannot be read (`unreadable` set).
int64_t FirstDifference(const std::string& a, const std::string& b, bool* unreadable);

// The first byte at which `area` does not hold `image` followed by zeros; -1 when it does. An
// area shorter than the image, or a file that cannot be read, differs at the area's end or 0.
int64_t FirstDifferenceFromImage(const std::string& image, const std::string& area);

}  // namespace sim::check
