#pragma once

#include <cstddef>
#include <cstdint>

#include "win_types.h"

// The bus I/O library: whole-sector READ(10) and WRITE(10) requests on an open drive handle.
// Both functions return 1 when the drive took the command and answered GOOD, else 0.

#pragma pack(push, 1)
struct BusScsiRequest {
  uint8_t scsi_status;  // status byte of the answer
  uint8_t sense_key;    // sense of a CHECK CONDITION, else 0
  uint8_t reserved0;
  uint8_t kind;              // kBusScsiCommand10: a 10-byte command block follows
  uint32_t os_error;         // the operating-system error of a request that did not get through
  uint32_t transfer_length;  // bytes of the data phase
  void* data;
  uint8_t cdb[10];
  uint8_t asc;
  uint8_t ascq;
  uint32_t residual;  // bytes of the data phase the drive did not move
  uint32_t reserved1[2];
};
#pragma pack(pop)
static_assert(offsetof(BusScsiRequest, kind) == 3);
static_assert(offsetof(BusScsiRequest, transfer_length) == 8);
static_assert(offsetof(BusScsiRequest, data) == 12);
static_assert(sizeof(void*) != 4 || offsetof(BusScsiRequest, cdb) == 16);
static_assert(sizeof(void*) != 4 || sizeof(BusScsiRequest) == 40);

inline constexpr uint8_t kBusScsiCommand10 = 0x10;

extern "C" {
// Data in: the command block must be a READ(10).
int BUS_SCSIReadEx(HANDLE drive, BusScsiRequest* request);
// Data out: the command block must be a WRITE(10).
int BUS_SCSIWriteEx(HANDLE drive, BusScsiRequest* request);
}
