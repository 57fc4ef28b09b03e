#pragma once

#include <cstddef>
#include <cstdint>

#include "win_types.h"

// The SCSI utility library: a few standard commands sent to an open drive handle.
// Every function returns 1 when the drive took the command and answered GOOD, else 0;
// SPTI_TestUnitReady's 1 means the unit is ready.

#pragma pack(push, 1)
// The caller clears the record and sets only the transfer length and the data pointer; the
// library fills the status fields.
struct SptiRequest {
  uint8_t scsi_status;  // status byte of the answer
  uint8_t sense_key;    // sense of a CHECK CONDITION, else 0
  uint8_t asc;
  uint8_t ascq;
  uint32_t os_error;         // the operating-system error of a request that did not get through
  uint32_t transfer_length;  // bytes of the data phase
  void* data;
  uint32_t residual;  // bytes of the data phase the drive did not move
  uint32_t reserved;
};
#pragma pack(pop)
static_assert(offsetof(SptiRequest, transfer_length) == 8);
static_assert(offsetof(SptiRequest, data) == 12);
static_assert(sizeof(void*) != 4 || sizeof(SptiRequest) == 24);

extern "C" {
int SPTI_TestUnitReady(HANDLE drive, SptiRequest* request);
// `start` points at the start bit's value (1 start, 0 stop).
int SPTI_StartOrStopUnit(HANDLE drive, SptiRequest* request, const uint8_t* start);
// READ CAPACITY(10) into the request's data buffer: up to its 8 bytes, as the drive sends them.
int SPTI_ReadCapacity(HANDLE drive, SptiRequest* request);
// Standard INQUIRY of up to 255 bytes into the request's data buffer.
int SPTI_Inquiry(HANDLE drive, SptiRequest* request);
}
