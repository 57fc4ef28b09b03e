#include "scsi_pass_through.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/pass_through_check.h"
#include "platform/retry_policy.h"
#include "platform/storage_io.h"

namespace ze {

namespace {

constexpr uint8_t kDefaultTargetId = 1;
constexpr uint32_t kDefaultTimeoutSeconds = 10;
// The short time-out marks requests whose caller retries on its own (the inquiry): one attempt.
constexpr uint32_t kSingleAttemptTimeoutSeconds = 3;
constexpr uint32_t kMaxAttempts = 100;
constexpr uint32_t kRetryDelayMs = 200;

static_assert(sizeof(ZeScsiRequest::cdb) ==
              std::tuple_size_v<decltype(platform::PassThroughRequest::cdb)>);

// A handle that is not an open drive, or a request the driver refuses as malformed, fails the
// same way on every attempt; a semaphore time-out means the device is gone for this request.
bool Retryable(uint32_t error) {
  return error != platform::error::kInvalidHandle && error != platform::error::kInvalidParameter &&
         error != platform::error::kSemTimeout;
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
  if (!platform::IsSendableRequest(request->cdb_length, request->data_transfer_length,
                                   request->data)) {
    request->windows_error = platform::error::kInvalidParameter;
    return false;
  }
  platform::PassThroughRequest pass = ToPassThrough(*request, direction);
  const platform::RetryPolicy policy{
      pass.timeout_seconds == kSingleAttemptTimeoutSeconds ? 1 : kMaxAttempts, kRetryDelayMs};
  uint32_t error = 0;
  const bool sent = platform::RunWithRetries(
      policy,
      [&](uint32_t& failure) {
        const bool done = platform::ScsiPassThroughDirect(device, pass);
        request->scsi_status = pass.scsi_status;
        if (!done) failure = platform::GetLastError();
        return done;
      },
      Retryable, error);
  request->windows_error = sent ? 0 : error;
  return sent;
}

}  // namespace

bool ZeScsiPassThroughIn(HANDLE device, ZeScsiRequest* request) {
  return Execute(device, request, platform::DataDirection::kIn);
}

bool ZeScsiPassThroughOut(HANDLE device, ZeScsiRequest* request) {
  return Execute(device, request, platform::DataDirection::kOut);
}

}  // namespace ze
