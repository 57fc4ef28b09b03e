#pragma once

#include <cstdint>

#include "ryo/bus.h"
#include "ryo/spti.h"
#include "win_types.h"

namespace station {

// The SCSI utility library behind a thin object: each operation forwards to the library and
// returns its result unchanged (1 done, 0 failed; TestUnitReady's 1 means ready).
class CSptiDevice {
 public:
  virtual ~CSptiDevice() = default;

  int TestUnitReady(HANDLE drive, SptiRequest* request) const;
  int StartOrStopUnit(HANDLE drive, SptiRequest* request, const uint8_t* start) const;
  int ReadCapacity(HANDLE drive, SptiRequest* request) const;
  int Inquiry(HANDLE drive, SptiRequest* request) const;
  // Offered by the class, done by nothing.
  int Reserved1() const { return 0; }
  int Reserved2() const { return 0; }

 private:
  uint32_t reserved_ = 0;
};

// The bus I/O library behind the same kind of object.
class CBusScsiIo {
 public:
  virtual ~CBusScsiIo() = default;

  int Read(HANDLE drive, BusScsiRequest* request) const;
  int Write(HANDLE drive, BusScsiRequest* request) const;
  int Reserved1() const { return 0; }
  int Reserved2() const { return 0; }

 private:
  uint32_t reserved_ = 0;
};

// What the caller holds for a drive: the open handle (not owned) and its utility object.
struct SptiDriveHandle {
  HANDLE handle = nullptr;
  CSptiDevice spti;
};

int TestUnitReady(const SptiDriveHandle& drive);
int StartStopUnit(const SptiDriveHandle& drive);
// The last logical block address of READ CAPACITY(10), in host order. False (last_lba untouched)
// when the command failed: a failed read must never pass for a drive of one sector.
bool ReadCapacity(const SptiDriveHandle& drive, uint32_t* last_lba);
// Whole 512-byte sectors through the bus library; `buffer` holds count × 512 bytes.
int BusScsiRead(const SptiDriveHandle& drive, uint32_t lba, uint16_t count, void* buffer);
int BusScsiWrite(const SptiDriveHandle& drive, uint32_t lba, uint16_t count, const void* buffer);

// The version number of the Windows the station runs on: major × 10 + minor (6.1 gives 61).
// A host that is not Windows has no such version and gives 0.
uint32_t WindowsVersionOf(uint32_t major, uint32_t minor);
uint32_t GetWindowsVersion();
bool IsVistaOrLater(uint32_t version);
bool IsWin7OrLater(uint32_t version);
bool IsBeforeVista(uint32_t version);

}  // namespace station
