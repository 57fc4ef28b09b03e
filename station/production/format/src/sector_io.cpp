/*
 * Reads, writes and zeroes runs of sectors by sending SCSI commands straight to the device handle
 * in a VolumeFile. WriteSectors and ReadSectors first set the position through SeekSector, then
 * Transfer adds the origin and issues one command. Sector numbers are therefore relative to the
 * origin, and a transfer does not move the position on. Failures come back as false or 0, and
 * ZeroSectors checks its own work by reading the range again.
 */
#include "station/format/sector_io.h"

#include <algorithm>
#include <vector>

#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"

namespace station {

namespace {

constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint32_t kTimeoutSeconds = 20;
// With 512-byte sectors a burst is 65536 bytes.
constexpr uint32_t kZeroBurstSectors = 128;

// One READ(10) or WRITE(10) at the current position.
bool Transfer(VolumeFile& volume, uint32_t bytes_per_sector, void* data, uint32_t count,
              bool write) {
  uint64_t lba = volume.origin + volume.position;
  // The command has 32 bits for the address and 16 for the count, and the request 32 for the byte
  // length. A sum of exactly 0x100000000 is allowed: one sector at 0xFFFFFFFF passes, two do not.
  if (bytes_per_sector == 0 || count == 0 || count > 0xFFFF || lba + count > 0x100000000ull ||
      uint64_t{count} * bytes_per_sector > 0xFFFFFFFFull) {
    platform::SetLastError(platform::error::kInvalidParameter);
    return false;
  }
  platform::PassThroughRequest request;
  request.cdb_length = 10;
  request.cdb[0] = write ? kWrite10 : kRead10;
  // The command block holds its numbers big-endian: the address in bytes 2 to 5, the count in
  // bytes 7 and 8.
  platform::PutBe32(&request.cdb[2], static_cast<uint32_t>(lba));
  platform::PutBe16(&request.cdb[7], static_cast<uint16_t>(count));
  request.direction = write ? platform::DataDirection::kOut : platform::DataDirection::kIn;
  request.timeout_seconds = kTimeoutSeconds;
  request.transfer_length = count * bytes_per_sector;
  request.data = data;
  if (!platform::ScsiPassThroughDirect(volume.handle, request)) return false;
  // The call can succeed although the device reported an error or moved fewer bytes than asked;
  // both become an I/O error for callers that log the last error.
  if (request.scsi_status != platform::kScsiGood || request.residual != 0) {
    platform::SetLastError(platform::error::kIoDevice);
    return false;
  }
  return true;
}

}  // namespace

bool SeekSector(VolumeFile& volume, uint32_t sector, uint32_t bytes_per_sector) {
  if (bytes_per_sector == 0) {
    platform::SetLastError(platform::error::kInvalidParameter);
    return false;
  }
  // No command is sent; the position is used by the next Transfer.
  volume.position = sector;
  return true;
}

bool WriteSectors(VolumeFile& volume, uint32_t sector, uint32_t bytes_per_sector, const void* data,
                  uint32_t count) {
  if (!SeekSector(volume, sector, bytes_per_sector)) return false;
  // The device only reads the buffer of a data-out request.
  return Transfer(volume, bytes_per_sector, const_cast<void*>(data), count, true);
}

bool ReadSectors(VolumeFile& volume, uint32_t sector, uint32_t bytes_per_sector, void* data,
                 uint32_t count) {
  if (!SeekSector(volume, sector, bytes_per_sector)) return false;
  return Transfer(volume, bytes_per_sector, data, count, false);
}

// Returns 1 when the whole range reads back as zeros, otherwise 0. The range is written completely
// before the first read, and a count of 0 succeeds without any transfer.
int ZeroSectors(VolumeFile& volume, uint32_t first, uint32_t bytes_per_sector, uint32_t count) {
  if (bytes_per_sector == 0) return 0;
  std::vector<uint8_t> zeros(size_t{kZeroBurstSectors} * bytes_per_sector, 0);
  std::vector<uint8_t> back(zeros.size());
  for (uint32_t done = 0; done < count;) {
    // The last burst takes what is left: 300 sectors go as 128, 128 and 44.
    uint32_t burst = std::min(kZeroBurstSectors, count - done);
    if (!WriteSectors(volume, first + done, bytes_per_sector, zeros.data(), burst)) return 0;
    done += burst;
  }
  for (uint32_t done = 0; done < count;) {
    uint32_t burst = std::min(kZeroBurstSectors, count - done);
    // The buffer must not hold zeros beforehand, or a read that delivered nothing would pass the
    // check.
    std::fill(back.begin(), back.end(), 0xFF);
    if (!ReadSectors(volume, first + done, bytes_per_sector, back.data(), burst)) return 0;
    // A short last burst leaves 0xFF behind its data, so the comparison stops at the burst's end.
    if (!std::all_of(back.begin(), back.begin() + size_t{burst} * bytes_per_sector,
                     [](uint8_t b) { return b == 0; })) {
      platform::SetLastError(platform::error::kCrc);
      return 0;
    }
    done += burst;
  }
  return 1;
}

}  // namespace station
