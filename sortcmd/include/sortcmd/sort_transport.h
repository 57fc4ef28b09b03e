#pragma once

#include <array>
#include <cstdint>

#include "sort_api.h"
#include "sortcmd/sort_cdb.h"

// The bus-0 command transport of the SORT library: one command block on the caller's drive
// handle, sent by the data-in or data-out executor under the retry rule below.
namespace sortcmd {

// One request of a command, filled by its body and read and written by an executor.
struct SortScsiRequest {
  uint8_t path_id = 0;
  uint8_t target_id = 0;  // 0 is sent as 1
  uint8_t lun = 0;
  uint8_t cdb_length = 16;
  uint32_t timeout = 0;  // seconds; 0 is sent as 10
  uint32_t transfer_length = 0;
  void* data = nullptr;  // the caller's buffer, not copied
  VendorCommandBlock cdb{};
  uint32_t scsi_status = 0;    // out: of the last failed attempt (low byte meaningful)
  uint32_t windows_error = 0;  // out: of the last failed attempt
};

inline constexpr uint32_t kSortDefaultTimeoutSeconds = 10;
inline constexpr uint32_t kSortMaxAttempts = 100;
inline constexpr uint32_t kSortRetryDelayMs = 200;

// The executors. A failed attempt is followed by the handler when one is registered (nonzero:
// wait and try again with the handle it left in *device; 0: fail), otherwise a semaphore
// time-out fails at once and any other error is tried again, 200 ms apart, up to 100 attempts.
// When the attempts are used up the request fails. A request the driver took succeeds only when
// the device answered GOOD; any other SCSI status (CHECK CONDITION for a refused command) fails
// at once, without the handler and without a retry, with that status and Windows error 0 (the
// driver call itself worked). A request that can never be sent (a data phase without a buffer)
// fails at once with the invalid-parameter error. The seed is accepted and not used.
bool ScsiPassThroughIn(HANDLE device, SortScsiRequest* request, uint16_t seed,
                       SortScsiExceptionHandler handler, void* handler_context);
bool ScsiPassThroughOut(HANDLE device, SortScsiRequest* request, uint16_t seed,
                        SortScsiExceptionHandler handler, void* handler_context);

// The transport of bus 0: the module tag every block carries and the caller's handler.
class CSortTransport {
 public:
  const uint8_t* signature() const { return signature_.data(); }
  SortScsiExceptionHandler handler() const { return handler_; }
  void* handler_context() const { return handler_context_; }
  void SetHandler(SortScsiExceptionHandler handler, void* context) {
    handler_ = handler;
    handler_context_ = context;
  }

  // Sends a built block: the data phase of `direction` over `length` bytes of `data` (none: no
  // data, sent with the data-in executor). 1 on success; 0 on failure with the status byte and
  // the error of the attempt that ended it in *error (when not null).
  int Send(HANDLE device, const VendorCommandBlock& block, SortDirection direction,
           uint32_t timeout, uint32_t length, void* data, uint16_t seed,
           SortErrorInfo* error) const;

 private:
  std::array<uint8_t, 4> signature_{'S', 'O', 'R', 'T'};
  SortScsiExceptionHandler handler_ = nullptr;
  void* handler_context_ = nullptr;
};

}  // namespace sortcmd
