#pragma once

#include <cstdint>

#include "win_types.h"

namespace ze {

// One request of a command module: the block, its data phase and what came back.
struct ZeScsiRequest {
  uint8_t path_id = 0;
  uint8_t target_id = 0;  // 0 is sent as 1
  uint8_t lun = 0;
  uint8_t cdb_length = 16;
  uint32_t timeout = 0;  // seconds; 0 is sent as 10
  uint32_t data_transfer_length = 0;
  void* data = nullptr;  // the caller's buffer, not copied
  uint8_t cdb[16] = {};
  uint8_t scsi_status = 0;     // out: the SCSI status of the attempt that ended the request
  uint32_t windows_error = 0;  // out: its operating-system error (0 when it succeeded)
};

// Executors: send one request with a data-in or data-out phase on the caller's drive handle.
// A request whose time-out is exactly 3 s gets one attempt, any other up to 100, 200 ms apart;
// a semaphore time-out ends at once. False when no attempt succeeded, with the last attempt's
// status and error in the request. A request the driver took is a success whatever SCSI status
// the device answered with; that status stays in the request. A data phase of length 0 is sent
// with no data direction. A request that can never be sent (CDB length 0 or above 16, a length
// without a buffer) fails at once with the invalid-parameter error.
bool ZeScsiPassThroughIn(HANDLE device, ZeScsiRequest* request);
bool ZeScsiPassThroughOut(HANDLE device, ZeScsiRequest* request);

}  // namespace ze
