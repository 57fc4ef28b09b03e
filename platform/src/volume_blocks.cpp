/*
 * Reads sectors of a lettered volume by sending SCSI commands to its drive. Opening finds where
 * the partition starts and reads the boot sector to tell the file system; later reads take sector
 * numbers relative to the volume and add that start.
 */
#include "volume_blocks.h"

#include <cstdio>
#include <memory>

#include "platform/byte_order.h"
#include "platform/device_open.h"
#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "sector_bytes.h"

namespace platform {

namespace {

constexpr uint32_t kTimeoutSeconds = 20;

}  // namespace

std::unique_ptr<LetterBlocks> LetterBlocks::Open(char letter, std::string* error) {
  char path[8];
  // The result, such as "\\.\C:", takes 6 characters and the terminator, which fits the 8 bytes.
  std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
  HANDLE handle = OpenDevice(path);
  if (handle == nullptr) {
    *error = std::string("the volume ") + letter + ": cannot be opened (error " +
             std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  // The object owns the handle from here on, so the early returns below close it through the
  // destructor.
  std::unique_ptr<LetterBlocks> blocks(new LetterBlocks(handle));
  PartitionInformation partition;
  DiskGeometry geometry;
  if (!GetDriveGeometry(handle, geometry) || geometry.bytes_per_sector != kSectorBytes ||
      !GetPartitionInfo(handle, partition)) {
    *error =
        std::string("the volume ") + letter + ": has no place of 512-byte sectors on its drive";
    return nullptr;
  }
  // The partition is given in bytes: an offset of 1048576 becomes sector 2048. Read depends on
  // this value, so it is set before the boot sector is read.
  blocks->first_sector_ = partition.starting_offset / kSectorBytes;
  blocks->sectors_ = partition.partition_length / kSectorBytes;
  if (!blocks->Read(0, 1, blocks->boot_sector_)) {
    *error = std::string("the first sector of ") + letter + ": cannot be read (error " +
             std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  blocks->file_system_ = BootSectorFileSystem(blocks->boot_sector_);
  return blocks;
}

LetterBlocks::~LetterBlocks() {
  CloseDrive(handle_);
}

bool LetterBlocks::Read(uint64_t sector, uint32_t count, std::vector<uint8_t>& out) {
  const uint64_t lba = first_sector_ + sector;
  // READ(10) carries a 32-bit address and a 16-bit count; a larger value would be cut off silently
  // and read the wrong place.
  if (count == 0 || count > 0xFFFF || lba + count > 0x100000000ull) {
    SetLastError(error::kInvalidParameter);
    return false;
  }
  out.assign(size_t{count} * kSectorBytes, 0);
  PassThroughRequest request;
  request.cdb_length = 10;
  request.cdb[0] = 0x28;  // READ(10)
  PutBe32(&request.cdb[2], static_cast<uint32_t>(lba));
  PutBe16(&request.cdb[7], static_cast<uint16_t>(count));
  request.direction = DataDirection::kIn;
  request.timeout_seconds = kTimeoutSeconds;
  request.transfer_length = static_cast<uint32_t>(out.size());
  request.data = out.data();
  if (!ScsiPassThroughDirect(handle_, request)) return false;
  // A short transfer counts as a failure even with good status, since the rest of the buffer would
  // hold only the zeros it was filled with.
  if (request.scsi_status != kScsiGood || request.residual != 0) {
    SetLastError(error::kIoDevice);
    return false;
  }
  return true;
}

// The drive has to accept a command without data first; only then is the optional check_ asked,
// and its error becomes the last error.
bool LetterBlocks::Ready(std::string_view operation) {
  PassThroughRequest request;
  request.cdb_length = 6;
  request.direction = DataDirection::kNone;
  request.timeout_seconds = kTimeoutSeconds;
  if (!ScsiPassThroughDirect(handle_, request)) return false;
  if (request.scsi_status != kScsiGood) {
    SetLastError(error::kNotReady);
    return false;
  }
  uint32_t os_error = 0;
  if (check_ && !check_(operation, os_error)) {
    SetLastError(os_error);
    return false;
  }
  return true;
}

}  // namespace platform
