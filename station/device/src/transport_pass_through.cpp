#include <algorithm>
#include <vector>

#include "platform/disk_controls.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/pass_through_check.h"
#include "platform/retry_policy.h"
#include "platform/storage_io.h"
#include "station/device/drive_transport.h"

// The two SCSI pass-through routes. Both go through the platform's one pass-through request; the
// buffered route moves the data through a copy of its own, as the buffered request of the original
// host did, and so keeps that request's size limit and fixed time-outs.
namespace station {

namespace {

constexpr uint8_t kTargetId = 1;
constexpr uint8_t kCdbLength = 16;

// A device not functioning is asked again at once; anything else would fail the same way.
bool RetryableFailure(uint32_t error) {
  return error == platform::error::kGenFailure;
}

// Whether a route worker can send at all: a block, and a buffer for any data phase.
bool Sendable(const uint8_t* block, const void* buffer, uint32_t length) {
  return block != nullptr && platform::IsSendableRequest(kCdbLength, length, buffer);
}

}  // namespace

bool CDriveTransport::SendPassThrough(const uint8_t* block, void* data, uint32_t length,
                                      bool data_in, uint32_t timeout_seconds,
                                      bool retry_gen_failure) {
  last_outcome_ = ScsiOutcome{};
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
  const platform::RetryPolicy policy{retry_gen_failure ? kPassThroughAttempts : 1, 0};
  uint32_t error = platform::error::kSuccess;
  const bool sent = platform::RunWithRetries(
      policy,
      [&](uint32_t& failure) {
        if (platform::ScsiPassThroughDirect(handle_, request)) return true;
        failure = platform::GetLastError();
        return false;
      },
      RetryableFailure, error);
  if (!sent) {
    platform::SetLastError(error);
    return false;
  }
  last_outcome_.status = request.scsi_status;
  last_outcome_.sense_length = request.sense_length;
  last_outcome_.sense = request.sense;
  last_outcome_.residual = request.residual;
  return true;
}

bool CDriveTransport::PassThroughIn(const uint8_t* block, void* buffer, uint32_t length) {
  if (handle_ == nullptr || !Sendable(block, buffer, length) || length > kMaxBufferedTransfer) {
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
  if (handle_ == nullptr || !Sendable(block, buffer, length) || length > kMaxBufferedTransfer) {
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
  if (handle_ == nullptr || !Sendable(block, buffer, length)) return false;
  if (!SendPassThrough(block, buffer, length, true, data_in_timeout_, retry_ != 0)) return false;
  platform::FlushDevice(handle_);
  return true;
}

bool CDriveTransport::PassThroughDirectOut(const uint8_t* block, const void* buffer,
                                           uint32_t length) {
  if (handle_ == nullptr || !Sendable(block, buffer, length)) return false;
  // The platform's request takes a writable pointer for both directions; data-out only reads it.
  if (!SendPassThrough(block, const_cast<void*>(buffer), length, false, data_out_timeout_,
                       retry_ != 0)) {
    return false;
  }
  platform::FlushDevice(handle_);
  return true;
}

}  // namespace station
