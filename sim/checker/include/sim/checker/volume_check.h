#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/checker/flash_check.h"

// The volume level of a drive check: the logical space a booted drive presents, judged from
// outside by the host's own tools (blkid, fsck.fat, fsck.exfat, ntfsfix, mtools, ntfs-3g,
// exfat-fuse), and the station's run information in the PINF page.
namespace sim::check {

// What the run was set to make; an unset field is not checked.
struct VolumeExpectation {
  std::optional<uint32_t> media_type;      // 0, 2, 3: a file system at LBA 0; 1: one partition
  std::optional<std::string> file_system;  // "fat16", "fat32", "ntfs" or "exfat"
  std::optional<std::string> label;
  std::optional<std::string> preload;   // a host folder whose tree the volume holds
  std::optional<std::string> serial;    // the PINF page's serial text
  std::optional<uint8_t> format_kind;   // PINF byte 1408: 1 low-level, 0 high-level format
  std::optional<uint64_t> capacity;     // sectors READ CAPACITY gives
  std::optional<std::string> cd_image;  // the image file the CD-ROM area holds (MediaType 3)
  bool Any() const {
    return media_type || file_system || label || preload || serial || format_kind || capacity ||
           cd_image;
  }
};

// The drive as the volume level reads it.
struct VolumeInput {
  std::string disk_image;             // the logical space's sparse image file
  uint64_t sectors = 0;               // what READ CAPACITY gives
  std::optional<std::string> serial;  // from the PINF page, when the page carries one
  std::vector<uint8_t> pinf_page;     // empty when the flash check found no PINF page
  std::string work_folder;            // for the volume's copies and mounts; made and removed
  // The partition manager's areas beside the disk, each whole in a file; empty when the drive
  // has none: the protected (encrypted) area with its FAT, and the CD-ROM area.
  std::string protected_area;
  std::string cd_area;
};

// One volume the disk holds, as found.
struct VolumeFound {
  uint64_t first = 0;  // LBA
  uint64_t sectors = 0;
  uint8_t partition_type = 0;  // 0: no partition table
  bool bootable = false;
  std::string file_system;  // "fat16", "fat32", "ntfs", "exfat", "" when none was recognised
  std::string label;
  size_t files = 0;  // files of the tree on the volume
};

struct VolumeReport {
  std::vector<Finding> findings;
  std::vector<VolumeFound> volumes;
  uint64_t sectors = 0;
  std::optional<uint8_t> format_kind;
  std::optional<std::string> serial;
  bool clean() const { return findings.empty(); }
};

inline constexpr uint32_t kPinfFormatKindByte = 1408;

// Checks the disk and the run information against `expect`. MediaType 2 also needs the
// protected area; a protected area is clean by fsck.fat; a CD image: the CD-ROM area holds it,
// zeros after it. Every volume found is checked by
// its file system's own tool; the label, the tree, the partition layout, the serial and the
// format kind only when expected.
VolumeReport CheckVolume(const VolumeInput& input, const VolumeExpectation& expect);

// The report as text, one finding a line, and as the members of a JSON object (no braces).
std::string FormatVolumeReport(const VolumeReport& report);
std::string FormatVolumeReportJson(const VolumeReport& report);

}  // namespace sim::check
