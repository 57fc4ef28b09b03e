#include "scsi_pass_through.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"

namespace ze {

namespace {

constexpr uint8_t kDefaultTargetId = 1;
constexpr uint32_t kDefaultTimeoutSeconds = 10;
// The short time-out marks requests whose caller retries on its own (the inquiry): one attempt.
constexpr uint32_t kSingleAttemptTimeoutSeconds = 3;
constexpr uint32_t kMaxAttempts = 100;
constexpr uint32_t kRetryDelayMs = 200;
constexpr size_t kMaxCdbLength = sizeof(ZeScsiRequest::cdb);

static_assert(kMaxCdbLength == std::tuple_size_v<decltype(platform::PassThroughRequest::cdb)>);

// A handle that is not an open drive, or a request the driver refuses as malformed, fails the
// same way on every attempt.
bool Retryable(uint32_t error) {
  return error != platform::error::kInvalidHandle && error != platform::error::kInvalidParameter;
}

platform::PassThroughRequest ToPassThrough(const ZeScsiRequest& request,
                                           platform::DataDirection direction) {
  platform::PassThroughRequest pass;
  pass.path_id = request.path_id;
  pass.target_id = request.target_id == 0 ? kDefaultTargetId : request.target_id;
  pass.lun = request.lun;
  pass.cdb_length = request.cdb_length;
  // Without a data phase there is no direction to give, whichever executor sends it.
  pass.direction = request.data_transfer_length == 0 ? platform::DataDirection::kNone : direction;
  pass.timeout_seconds = request.timeout == 0 ? kDefaultTimeoutSeconds : request.timeout;
  pass.transfer_length = request.data_transfer_length;
  pass.data = request.data_transfer_length == 0 ? nullptr : request.data;
  std::copy_n(request.cdb, request.cdb_length, pass.cdb.begin());
  return pass;
}

bool Execute(HANDLE device, ZeScsiRequest* request, platform::DataDirection direction) {
  if (device == nullptr || request == nullptr) return false;
  request->scsi_status = 0;
  request->windows_error = 0;
  // Retrying cannot mend a request the driver will refuse every time.
  if (request->cdb_length == 0 || request->cdb_length > kMaxCdbLength ||
      (request->data_transfer_length != 0 && request->data == nullptr)) {
    request->windows_error = platform::error::kInvalidParameter;
    return false;
  }
  platform::PassThroughRequest pass = ToPassThrough(*request, direction);
  const uint32_t attempts = pass.timeout_seconds == kSingleAttemptTimeoutSeconds ? 1 : kMaxAttempts;
  for (uint32_t attempt = 1;; ++attempt) {
    const bool sent = platform::ScsiPassThroughDirect(device, pass);
    request->scsi_status = pass.scsi_status;
    if (sent) {
      request->windows_error = 0;
      return true;
    }
    request->windows_error = platform::GetLastError();
    if (request->windows_error == platform::error::kSemTimeout ||
        !Retryable(request->windows_error) || attempt >= attempts) {
      return false;
    }
    platform::Sleep(kRetryDelayMs);
  }
}

}  // namespace

bool ZeScsiPassThroughIn(HANDLE device, ZeScsiRequest* request) {
  return Execute(device, request, platform::DataDirection::kIn);
}

bool ZeScsiPassThroughOut(HANDLE device, ZeScsiRequest* request) {
  return Execute(device, request, platform::DataDirection::kOut);
}

}  // namespace ze
