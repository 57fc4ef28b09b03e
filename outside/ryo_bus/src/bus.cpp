/*
 * Sends a caller's READ(10) or WRITE(10) to a drive by SCSI pass-through, after checking that the
 * request agrees with itself. The two exported functions only choose the opcode and direction;
 * Send clears the answer fields, calls Consistent, fills the platform request and reports the
 * outcome in the caller's structure. Each failure returns 0.
 */
#include "ryo/bus.h"

#include <algorithm>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/scsi_outcome.h"
#include "platform/storage_io.h"

namespace {

constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kTimeoutSeconds = 20;

// The request must be what its function moves: a 10-byte block of the right operation whose
// transfer is exactly the sectors it counts, with a buffer for them.
bool Consistent(const BusScsiRequest& request, uint8_t opcode) {
  if (request.kind != kBusScsiCommand10 || request.cdb[0] != opcode) return false;
  // The sector count is big-endian: bytes 1 and 0 mean 256 sectors, or 131072 bytes. The largest
  // count, 65535, still fits 32 bits once multiplied.
  const uint32_t sectors = uint32_t{request.cdb[7]} << 8 | request.cdb[8];
  if (request.transfer_length != sectors * kSectorSize) return false;
  return request.transfer_length == 0 || request.data != nullptr;
}

int Send(HANDLE drive, BusScsiRequest* request, uint8_t opcode, platform::DataDirection direction) {
  if (request == nullptr) {
    platform::SetLastError(platform::error::kInvalidParameter);
    return 0;
  }
  // Cleared before the check, so a reused request that is refused does not show its previous
  // answer.
  request->scsi_status = request->sense_key = request->asc = request->ascq = 0;
  request->os_error = 0;
  request->residual = 0;
  if (!Consistent(*request, opcode)) {
    request->os_error = platform::error::kInvalidParameter;
    platform::SetLastError(request->os_error);
    return 0;
  }
  platform::PassThroughRequest pass;
  pass.cdb_length = sizeof(request->cdb);
  std::copy(std::begin(request->cdb), std::end(request->cdb), pass.cdb.begin());
  // A count of zero is valid and moves no data, which is why Consistent lets `data` be null then.
  pass.direction = request->transfer_length == 0 ? platform::DataDirection::kNone : direction;
  pass.timeout_seconds = kTimeoutSeconds;
  pass.transfer_length = request->transfer_length;
  pass.data = request->data;
  if (!platform::ScsiPassThroughDirect(drive, pass)) {
    request->os_error = platform::GetLastError();
    return 0;
  }
  platform::CopyScsiOutcome(pass, request);
  // A GOOD status with bytes left over also fails, since the buffer was not moved in full.
  if (pass.scsi_status != platform::kScsiGood || pass.residual != 0) {
    platform::SetLastError(platform::error::kIoDevice);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

int BUS_SCSIReadEx(HANDLE drive, BusScsiRequest* request) {
  return Send(drive, request, kRead10, platform::DataDirection::kIn);
}

int BUS_SCSIWriteEx(HANDLE drive, BusScsiRequest* request) {
  return Send(drive, request, kWrite10, platform::DataDirection::kOut);
}

}  // extern "C"
