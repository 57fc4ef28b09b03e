/*
 * Sends SCSI commands to an open drive by two routes: the SPTI calls for unit state and capacity,
 * and the BUS_SCSI calls for reading and writing sectors. The thin classes wrap the library
 * functions, and the free functions build zeroed requests and pass them on. Apart from
 * ReadCapacity, which turns its result into a bool, the command functions return the library's
 * code unchanged.
 */
#include "station/device/scsi_utility.h"

#include <array>

#include "platform/byte_order.h"
#include "station/device/drive_transport.h"
#include "station/device/static_instance.h"

namespace station {

namespace {

constexpr uint32_t kVistaVersion = 60;
constexpr uint32_t kWin7Version = 61;

// Builds the 10-byte command: the opcode in byte 0, the sector address in bytes 2 to 5 and the
// sector count in bytes 7 and 8, both big-endian; the rest stays zero. The buffer must hold count
// * kSectorSize bytes.
BusScsiRequest SectorRequest(uint8_t opcode, uint32_t lba, uint16_t count, const void* buffer) {
  BusScsiRequest request{};
  request.kind = kBusScsiCommand10;
  request.transfer_length = uint32_t{count} * kSectorSize;
  // The library only reads from the buffer of a write.
  request.data = const_cast<void*>(buffer);
  request.cdb[0] = opcode;
  platform::PutBe32(request.cdb + 2, lba);
  platform::PutBe16(request.cdb + 7, count);
  return request;
}

}  // namespace

int CSptiDevice::TestUnitReady(HANDLE drive, SptiRequest* request) const {
  return SPTI_TestUnitReady(drive, request);
}
int CSptiDevice::StartOrStopUnit(HANDLE drive, SptiRequest* request, const uint8_t* start) const {
  return SPTI_StartOrStopUnit(drive, request, start);
}
int CSptiDevice::ReadCapacity(HANDLE drive, SptiRequest* request) const {
  return SPTI_ReadCapacity(drive, request);
}
int CSptiDevice::Inquiry(HANDLE drive, SptiRequest* request) const {
  return SPTI_Inquiry(drive, request);
}

int CBusScsiIo::Read(HANDLE drive, BusScsiRequest* request) const {
  return BUS_SCSIReadEx(drive, request);
}
int CBusScsiIo::Write(HANDLE drive, BusScsiRequest* request) const {
  return BUS_SCSIWriteEx(drive, request);
}

int TestUnitReady(const SptiDriveHandle& drive) {
  SptiRequest request{};
  return drive.spti.TestUnitReady(drive.handle, &request);
}

int StartStopUnit(const SptiDriveHandle& drive) {
  SptiRequest request{};
  const uint8_t start = 1;
  return drive.spti.StartOrStopUnit(drive.handle, &request, &start);
}

// Asks for the first four bytes of the reply only, the address of the last sector; the number of
// sectors is one more. A null last_lba just tests whether the command works.
bool ReadCapacity(const SptiDriveHandle& drive, uint32_t* last_lba) {
  std::array<uint8_t, 4> data{};
  SptiRequest request{};
  request.transfer_length = data.size();
  request.data = data.data();
  if (drive.spti.ReadCapacity(drive.handle, &request) != 1) return false;
  // A residual means that fewer than four bytes arrived, so the address would be incomplete.
  if (request.residual != 0) return false;
  // The station's hosts are little-endian: the wire's big-endian bytes read as they lie, swapped.
  if (last_lba != nullptr)
    *last_lba = GetStaticInstance().ByteSwap32(platform::GetLe32(data.data()));
  return true;
}

int BusScsiRead(const SptiDriveHandle& drive, uint32_t lba, uint16_t count, void* buffer) {
  BusScsiRequest request = SectorRequest(kRead10, lba, count, buffer);
  return CBusScsiIo().Read(drive.handle, &request);
}

int BusScsiWrite(const SptiDriveHandle& drive, uint32_t lba, uint16_t count, const void* buffer) {
  BusScsiRequest request = SectorRequest(kWrite10, lba, count, buffer);
  return CBusScsiIo().Write(drive.handle, &request);
}

uint32_t WindowsVersionOf(uint32_t major, uint32_t minor) {
  // 6.1 becomes 61 and 10.0 becomes 100, so versions compare as plain numbers as long as the minor
  // number has one digit.
  return major * 10 + minor;
}

uint32_t GetWindowsVersion() {
  return 0;
}

bool IsVistaOrLater(uint32_t version) {
  return version >= kVistaVersion;
}
bool IsWin7OrLater(uint32_t version) {
  return version >= kWin7Version;
}
bool IsBeforeVista(uint32_t version) {
  return version < kVistaVersion;
}

}  // namespace station
