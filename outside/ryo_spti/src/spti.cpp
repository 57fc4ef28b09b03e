/*
 * Builds the command bytes of four SCSI commands, sends them to a drive handle and reports through
 * the caller's record. The exported functions choose the bytes, the data direction and the length
 * limit, while Send checks the record, runs the pass-through and fills the status fields. A
 * request that does not get through leaves its code in os_error.
 */
#include "ryo/spti.h"

#include <algorithm>
#include <initializer_list>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/scsi_outcome.h"
#include "platform/storage_io.h"

namespace {

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint32_t kReadCapacityLength = 8;
constexpr uint32_t kMaxInquiryLength = 255;
constexpr uint32_t kTimeoutSeconds = 10;

// Sends one command and copies its outcome into the caller's record.
int Send(HANDLE drive, SptiRequest* request, std::initializer_list<uint8_t> cdb,
         platform::DataDirection direction) {
  if (request == nullptr) {
    platform::SetLastError(platform::error::kInvalidParameter);
    return 0;
  }
  // Refused before the status fields are cleared, so scsi_status and the sense bytes still hold
  // what an earlier command left there.
  if (direction != platform::DataDirection::kNone && request->data == nullptr) {
    request->os_error = platform::error::kInvalidParameter;
    platform::SetLastError(request->os_error);
    return 0;
  }
  platform::PassThroughRequest pass;
  pass.cdb_length = static_cast<uint8_t>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), pass.cdb.begin());
  pass.direction = direction;
  pass.timeout_seconds = kTimeoutSeconds;
  // Without a data phase the caller's length and buffer are ignored, so a record last used for a
  // read can be passed on unchanged.
  pass.transfer_length = direction == platform::DataDirection::kNone ? 0 : request->transfer_length;
  pass.data = direction == platform::DataDirection::kNone ? nullptr : request->data;
  // Cleared before sending, so that a failed pass-through cannot show the sense of the previous
  // command.
  request->scsi_status = 0;
  request->sense_key = request->asc = request->ascq = 0;
  request->os_error = 0;
  request->residual = 0;
  if (!platform::ScsiPassThroughDirect(drive, pass)) {
    request->os_error = platform::GetLastError();
    return 0;
  }
  platform::CopyScsiOutcome(pass, request);
  if (pass.scsi_status != platform::kScsiGood) {
    platform::SetLastError(platform::error::kIoDevice);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

int SPTI_TestUnitReady(HANDLE drive, SptiRequest* request) {
  return Send(drive, request, {kTestUnitReady, 0, 0, 0, 0, 0}, platform::DataDirection::kNone);
}

int SPTI_StartOrStopUnit(HANDLE drive, SptiRequest* request, const uint8_t* start) {
  if (start == nullptr) {
    platform::SetLastError(platform::error::kInvalidParameter);
    return 0;
  }
  // Any nonzero byte means start: 7 gives 1, so no other bit reaches byte 4 of the command.
  const uint8_t power = *start != 0 ? 1 : 0;
  return Send(drive, request, {kStartStopUnit, 0, 0, 0, power, 0}, platform::DataDirection::kNone);
}

int SPTI_ReadCapacity(HANDLE drive, SptiRequest* request) {
  if (request != nullptr) {
    // The limit is written back to the caller's record: 512 becomes 8, while 4 stays 4. A null
    // record is left for Send to refuse.
    request->transfer_length = std::min(request->transfer_length, kReadCapacityLength);
  }
  return Send(drive, request, {kReadCapacity10, 0, 0, 0, 0, 0, 0, 0, 0, 0},
              platform::DataDirection::kIn);
}

int SPTI_Inquiry(HANDLE drive, SptiRequest* request) {
  if (request != nullptr) {
    request->transfer_length = std::min(request->transfer_length, kMaxInquiryLength);
  }
  // The cap above makes the length fit the command's single length byte: 4096 has become 255 by
  // now.
  const uint8_t length = request != nullptr ? static_cast<uint8_t>(request->transfer_length) : 0;
  return Send(drive, request, {kInquiry, 0, 0, 0, length, 0}, platform::DataDirection::kIn);
}

}  // extern "C"
