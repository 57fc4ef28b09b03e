#include "sortcmd/sort_transport.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/pass_through_check.h"
#include "platform/storage_io.h"

namespace sortcmd {

namespace {

constexpr uint8_t kDefaultTargetId = 1;

static_assert(sizeof(SortScsiRequest::cdb) ==
              std::tuple_size_v<decltype(platform::PassThroughRequest::cdb)>);

platform::PassThroughRequest ToPassThrough(const SortScsiRequest& request,
                                           platform::DataDirection direction) {
  platform::PassThroughRequest pass;
  pass.path_id = request.path_id;
  pass.target_id = request.target_id == 0 ? kDefaultTargetId : request.target_id;
  pass.lun = request.lun;
  pass.cdb_length = request.cdb_length;
  // The executor names the direction: a command without data goes as data-in of length 0.
  pass.direction = direction;
  pass.timeout_seconds = request.timeout == 0 ? kSortDefaultTimeoutSeconds : request.timeout;
  pass.transfer_length = request.transfer_length;
  pass.data = request.transfer_length == 0 ? nullptr : request.data;
  std::copy_n(request.cdb.begin(), request.cdb_length, pass.cdb.begin());
  return pass;
}

bool Execute(HANDLE device, SortScsiRequest* request, platform::DataDirection direction,
             SortScsiExceptionHandler handler, void* handler_context) {
  if (device == nullptr || request == nullptr) return false;
  request->scsi_status = 0;
  request->windows_error = 0;
  // Retrying cannot mend a request the driver refuses every time.
  if (!platform::IsSendableRequest(request->cdb_length, request->transfer_length, request->data)) {
    request->windows_error = platform::error::kInvalidParameter;
    return false;
  }
  for (uint32_t attempt = 0; attempt < kSortMaxAttempts; ++attempt) {
    platform::PassThroughRequest pass = ToPassThrough(*request, direction);
    if (platform::ScsiPassThroughDirect(device, pass)) {
      if (pass.scsi_status == platform::kScsiGood) return true;
      // The device answered and refused the command: no data moved and nothing it was asked to
      // set is in force, so the caller must see a failure. Sending the same block again cannot
      // change the answer, and the driver has no error to give the handler.
      request->scsi_status = pass.scsi_status;
      request->windows_error = platform::error::kSuccess;
      return false;
    }
    request->scsi_status = pass.scsi_status;
    request->windows_error = platform::GetLastError();
    if (handler != nullptr) {
      if (handler(&device, request->windows_error, static_cast<int>(attempt), handler_context) ==
          0) {
        return false;
      }
    } else if (request->windows_error == platform::error::kSemTimeout) {
      return false;
    }
    // No wait after the last attempt: nothing follows it.
    if (attempt + 1 < kSortMaxAttempts) platform::Sleep(kSortRetryDelayMs);
  }
  // Every attempt failed: the request failed, with the last attempt's status and error.
  return false;
}

}  // namespace

bool ScsiPassThroughIn(HANDLE device, SortScsiRequest* request, uint16_t /*seed*/,
                       SortScsiExceptionHandler handler, void* handler_context) {
  return Execute(device, request, platform::DataDirection::kIn, handler, handler_context);
}

bool ScsiPassThroughOut(HANDLE device, SortScsiRequest* request, uint16_t /*seed*/,
                        SortScsiExceptionHandler handler, void* handler_context) {
  return Execute(device, request, platform::DataDirection::kOut, handler, handler_context);
}

int CSortTransport::Send(HANDLE device, const VendorCommandBlock& block, SortDirection direction,
                         uint32_t timeout, uint32_t length, void* data, uint16_t seed,
                         SortErrorInfo* error) const {
  if (device == nullptr) return 0;
  SortScsiRequest request;
  request.timeout = timeout;
  if (direction != SortDirection::kNone) {
    request.transfer_length = length;
    request.data = data;
  }
  request.cdb = block;
  const bool sent = direction == SortDirection::kOut
                        ? ScsiPassThroughOut(device, &request, seed, handler_, handler_context_)
                        : ScsiPassThroughIn(device, &request, seed, handler_, handler_context_);
  if (sent) return 1;
  if (error != nullptr) {
    error->scsi_status = static_cast<uint8_t>(request.scsi_status & 0xFF);
    error->windows_error = request.windows_error;
  }
  return 0;
}

}  // namespace sortcmd
