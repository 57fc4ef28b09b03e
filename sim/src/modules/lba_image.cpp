/*
 * Reads and writes runs of logical blocks in one image file of the drive folder, each block at
 * byte offset lba times the block size. Both directions check the range, then ask CheckHost, and
 * only then open the file; a system error goes to NoteHostFailure and comes back as false. The
 * range check uses the whole disk, while the smaller data space is a separate bound that changes
 * only when it is refreshed or the disk size is set.
 */
#include "lba_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "host_files.h"
#include "pm_areas.h"
#include "sim/device_choices.h"

namespace sim {

namespace {

constexpr uint64_t kBlock = choice::kLogicalBlockSize;

}  // namespace

LbaImage::LbaImage(std::string folder, uint32_t sectors)
    : path_((std::filesystem::path(folder) / choice::kLbaImageFileName).string()),
      folder_(std::move(folder)),
      sectors_(sectors),
      data_sectors_(sectors) {}

void LbaImage::RefreshDataSpace(uint32_t unit) {
  // Works from the current sectors_, so a new disk size must be set before this call.
  data_sectors_ = static_cast<uint32_t>(PmDataSectors(StoredPmEntries(folder_), sectors_, unit));
}

bool LbaImage::Read(uint64_t lba, uint32_t count, uint8_t* out) const {
  if (!InRange(lba, count)) return false;
  const uint64_t length = uint64_t{count} * kBlock;
  // Clearing the buffer before touching the file makes a missing file or a short one read as zeros
  // without further work.
  std::fill_n(out, length, uint8_t{0});
  if (CheckHost(path_, HostOperation::kRead) != 0) return false;
  const int descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return true;
    NoteHostFailure(path_, HostOperation::kRead, errno);
    return false;
  }
  size_t done = 0;
  int error = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(descriptor, out + done, length - done, static_cast<off_t>(lba * kBlock + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;  // past the end of the file the blocks read as zeros
    done += static_cast<size_t>(got);
  }
  ::close(descriptor);
  if (error != 0) NoteHostFailure(path_, HostOperation::kRead, error);
  return error == 0;
}

bool LbaImage::Write(uint64_t lba, uint32_t count, const uint8_t* in) {
  if (!InRange(lba, count)) return false;
  if (CheckHost(path_, HostOperation::kWrite) != 0) return false;
  // The file has the disk's size from the start, so that tools read it as the whole disk.
  const int descriptor = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  int error = descriptor < 0 ? errno : 0;
  struct stat info {};
  const off_t whole = static_cast<off_t>(uint64_t{sectors_} * kBlock);
  if (error == 0 && ::fstat(descriptor, &info) != 0) error = errno;
  // This also cuts a file that is longer than the disk, dropping the blocks past its end. Growing
  // it adds a hole, which reads as zeros.
  if (error == 0 && info.st_size != whole && ::ftruncate(descriptor, whole) != 0) error = errno;
  const uint64_t length = uint64_t{count} * kBlock;
  for (size_t done = 0; error == 0 && done < length;) {
    const ssize_t put =
        ::pwrite(descriptor, in + done, length - done, static_cast<off_t>(lba * kBlock + done));
    if (put < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so it is reported as a full disk; it also ends the loop, which
    // would otherwise make no progress.
    if (put <= 0) error = put < 0 ? errno : ENOSPC;
    if (put > 0) done += static_cast<size_t>(put);
  }
  if (descriptor >= 0) ::close(descriptor);
  if (error != 0) NoteHostFailure(path_, HostOperation::kWrite, error);
  return error == 0;
}

}  // namespace sim
