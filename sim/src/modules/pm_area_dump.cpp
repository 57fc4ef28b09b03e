/*
 * Copies one partition area of a drive's disk image into a file of its own. FindPmArea turns the
 * area number into an extent in blocks, using the configuration, the booted disk size and the
 * stored entries. DumpPmArea then sizes the output to that extent and copies only stretches that
 * hold data, so a sparse disk gives a sparse dump. The output is created or emptied only once the
 * area is known, and a later failure leaves it in place.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "booted_capacity.h"
#include "file_descriptor.h"
#include "pm_areas.h"
#include "reason.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/pm_area.h"

namespace sim {

namespace {

// 64 bits wide: the offsets it makes reach past 4 GB.
constexpr uint64_t kBlockBytes = choice::kLogicalBlockSize;
// Caps the buffer, so that a long stretch is copied in pieces of at most 1 MiB.
constexpr size_t kCopyPiece = size_t{1} << 20;

// Copies the data stretches of [begin, end) of `in` to `out` at offset 0; holes stay holes.
bool CopyDataStretches(int in, int out, off_t begin, off_t end) {
  std::vector<char> piece(kCopyPiece);
  off_t at = begin;
  while (at < end) {
    const off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 || data >= end) return true;  // no data left (ENXIO) in the range
    // The end of a file counts as a hole, so the last stretch ends there too. The minimum keeps a
    // stretch that runs on into the next area from being copied past this one.
    const off_t hole = std::min(::lseek(in, data, SEEK_HOLE), end);
    for (off_t from = data; from < hole;) {
      const size_t length = static_cast<size_t>(std::min<off_t>(hole - from, kCopyPiece));
      // Output offsets are relative to the area: data 4096 bytes after begin lands at 4096. A
      // transfer shorter than asked counts as a failure.
      if (::pread(in, piece.data(), length, from) != static_cast<ssize_t>(length) ||
          ::pwrite(out, piece.data(), length, from - begin) != static_cast<ssize_t>(length)) {
        return false;
      }
      from += static_cast<off_t>(length);
    }
    at = hole;
  }
  return true;
}

}  // namespace

bool FindPmArea(const std::string& folder, uint8_t area, uint64_t* first, uint64_t* size,
                std::string* reason_out) {
  Reason reason(reason_out);
  DriveConfig config;
  if (!LoadDriveConfig(folder, &config, reason)) return false;
  const uint64_t sectors = boot::BootedSectors(folder, config);
  const std::optional<PmExtent> extent =
      PmAreaOf(StoredPmEntries(folder), sectors, config.pm_unit, area);
  if (!extent)
    return reason.Fail("no partition entry of " + folder + " names area " + std::to_string(area));
  // An area that is partly outside the disk is refused, not clipped. This uses the booted size,
  // which is also the one that places area 0.
  if (extent->first + extent->size > sectors) {
    return reason.Fail("area " + std::to_string(area) + " of " + folder +
                       " reaches past the end of its disk");
  }
  *first = extent->first;
  *size = extent->size;
  return true;
}

bool DumpPmArea(const std::string& folder, uint8_t area, const std::string& path,
                std::string* reason_out) {
  Reason reason(reason_out);
  uint64_t first = 0;
  uint64_t size = 0;
  if (!FindPmArea(folder, area, &first, &size, reason)) return false;
  const FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  // Growing the emptied file gives it the area's full length as one hole, which is why the copy
  // can skip the disk's holes.
  if (out.get() < 0 || ::ftruncate(out.get(), static_cast<off_t>(size * kBlockBytes)) != 0) {
    return reason.Fail("cannot write " + path);
  }
  const std::string disk = (std::filesystem::path(folder) / choice::kLbaImageFileName).string();
  std::error_code error;
  // A disk never written reads as zeros: the holes of the new file say as much.
  if (!std::filesystem::exists(disk, error)) return true;
  const FileDescriptor in(::open(disk.c_str(), O_RDONLY));
  if (in.get() < 0) return reason.Fail("cannot read " + disk);
  if (!CopyDataStretches(in.get(), out.get(), static_cast<off_t>(first * kBlockBytes),
                         static_cast<off_t>((first + size) * kBlockBytes))) {
    return reason.Fail("cannot copy area " + std::to_string(area) + " of " + disk + " to " + path);
  }
  return true;
}

}  // namespace sim
