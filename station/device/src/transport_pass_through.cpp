#include <algorithm>
#include <vector>

#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "station/device/drive_transport.h"

// The two SCSI pass-through routes. Both go through the platform's one pass-through request; the
// buffered route moves the data through a copy of its own, as the buffered request of the original
// host did, and so keeps that request's size limit and fixed time-outs.
namespace station {

namespace {

constexpr uint8_t kTargetId = 1;
constexpr uint8_t kCdbLength = 16;

}  // namespace

bool CDriveTransport::SendPassThrough(const uint8_t* block, void* data, uint32_t length,
                                      bool data_in, uint32_t timeout_seconds,
                                      bool retry_gen_failure) {
  platform::PassThroughRequest request;
  request.path_id = 0;
  request.target_id = kTargetId;
  request.lun = 0;
  request.cdb_length = kCdbLength;
  request.direction = data_in ? platform::DataDirection::kIn : platform::DataDirection::kOut;
  request.timeout_seconds = timeout_seconds;
  request.transfer_length = length;
  request.data = length == 0 ? nullptr : data;
  std::copy_n(block, kCdbLength, request.cdb.begin());
  for (uint32_t attempt = 1;; ++attempt) {
    if (platform::ScsiPassThroughDirect(handle_, request)) {
      if (request.scsi_status == platform::kScsiGood) return true;
      // The device took the command and refused it: asking again gets the same answer.
      platform::SetLastError(platform::error::kIoDevice);
      return false;
    }
    if (!retry_gen_failure || platform::GetLastError() != platform::error::kGenFailure ||
        attempt >= kPassThroughAttempts) {
      return false;
    }
  }
}

bool CDriveTransport::PassThroughIn(const uint8_t* block, void* buffer, uint32_t length) {
  if (handle_ == nullptr || block == nullptr || (length > 0 && buffer == nullptr) ||
      length > kMaxBufferedTransfer) {
    return false;
  }
  std::vector<uint8_t> staging(length);
  if (!SendPassThrough(block, staging.data(), length, true, kDefaultDataInTimeout, true)) {
    return false;
  }
  std::copy(staging.begin(), staging.end(), static_cast<uint8_t*>(buffer));
  return true;
}

bool CDriveTransport::PassThroughOut(const uint8_t* block, const void* buffer, uint32_t length) {
  if (handle_ == nullptr || block == nullptr || (length > 0 && buffer == nullptr) ||
      length > kMaxBufferedTransfer) {
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> staging(bytes, bytes + length);
  if (!SendPassThrough(block, staging.data(), length, false, kDefaultDataOutTimeout, true)) {
    return false;
  }
  platform::FlushDevice(handle_);
  return true;
}

bool CDriveTransport::PassThroughDirectIn(const uint8_t* block, void* buffer, uint32_t length) {
  if (handle_ == nullptr || block == nullptr || (length > 0 && buffer == nullptr)) return false;
  if (!SendPassThrough(block, buffer, length, true, data_in_timeout_, retry_ != 0)) return false;
  platform::FlushDevice(handle_);
  return true;
}

bool CDriveTransport::PassThroughDirectOut(const uint8_t* block, const void* buffer,
                                           uint32_t length) {
  if (handle_ == nullptr || block == nullptr || (length > 0 && buffer == nullptr)) return false;
  // The platform's request takes a writable pointer for both directions; data-out only reads it.
  if (!SendPassThrough(block, const_cast<void*>(buffer), length, false, data_out_timeout_,
                       retry_ != 0)) {
    return false;
  }
  platform::FlushDevice(handle_);
  return true;
}

}  // namespace station
