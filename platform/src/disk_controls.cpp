/*
 * Offers the disk controls as plain functions on a handle that return false and set the last error
 * on failure. Most of them pass a small lambda to RunControl, which finds the device behind the
 * handle and calls its DiskControls interface. Media removal and ejection go another way, as
 * six-byte SCSI commands sent by SendCdb6.
 */
#include "platform/disk_controls.h"

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"

namespace platform {

namespace {

constexpr uint8_t kPreventAllowMediumRemoval = 0x1E;
constexpr uint8_t kStartStopUnit = 0x1B;
// The value sets only the eject bit; adding the start bit would ask the drive to load the medium.
constexpr uint8_t kLoadEject = 0x02;  // START STOP UNIT byte 4: eject, with the start bit clear
constexpr uint8_t kCdb6Length = 6;
constexpr uint32_t kCommandTimeoutSeconds = 20;

// Runs one control of the device behind a handle, leaving its error as the last error.
template <typename Control>
bool RunControl(HANDLE device, Control control) {
  // The shared pointer keeps the device alive while the control runs, even if the handle is closed
  // meanwhile.
  std::shared_ptr<StorageDevice> storage = DeviceOfDrive(device);
  if (!storage) {
    SetLastError(error::kInvalidHandle);
    return false;
  }
  // DiskControls is an optional side interface of a device, so its absence means that the request
  // is not supported, not that the handle is bad.
  auto* controls = dynamic_cast<DiskControls*>(storage.get());
  if (controls == nullptr) {
    SetLastError(error::kNotSupported);
    return false;
  }
  uint32_t os_error = error::kSuccess;
  if (!control(*controls, os_error)) {
    // A control may fail without naming a reason; the caller then sees a general failure instead
    // of a success code.
    SetLastError(os_error == error::kSuccess ? error::kGenFailure : os_error);
    return false;
  }
  return true;
}

bool SendCdb6(HANDLE device, uint8_t operation, uint8_t byte4) {
  PassThroughRequest request;
  request.cdb_length = kCdb6Length;
  request.cdb[0] = operation;
  request.cdb[4] = byte4;
  request.timeout_seconds = kCommandTimeoutSeconds;
  // Two failures are told apart: here the command could not be carried out, and below it ran but
  // the device answered with a status other than good, which becomes an I/O error.
  if (!ScsiPassThroughDirect(device, request)) return false;
  if (request.scsi_status != kScsiGood) {
    SetLastError(error::kIoDevice);
    return false;
  }
  return true;
}

}  // namespace

DiskControls::~DiskControls() = default;

bool GetStorageDeviceNumber(HANDLE device, StorageDeviceNumber& number) {
  return RunControl(device,
                    [&](DiskControls& c, uint32_t& e) { return c.GetDeviceNumber(number, e); });
}
bool GetDriveGeometry(HANDLE device, DiskGeometry& geometry) {
  return RunControl(device,
                    [&](DiskControls& c, uint32_t& e) { return c.GetGeometry(geometry, e); });
}
bool GetPartitionInfo(HANDLE device, PartitionInformation& partition) {
  return RunControl(device, [&](DiskControls& c, uint32_t& e) {
    return c.GetPartitionInformation(partition, e);
  });
}
bool LockVolume(HANDLE device) {
  return RunControl(device, [](DiskControls& c, uint32_t& e) { return c.Lock(e); });
}
bool UnlockVolume(HANDLE device) {
  return RunControl(device, [](DiskControls& c, uint32_t& e) { return c.Unlock(e); });
}
bool DismountVolume(HANDLE device) {
  return RunControl(device, [](DiskControls& c, uint32_t& e) { return c.Dismount(e); });
}
bool UpdateDiskProperties(HANDLE device) {
  return RunControl(device, [](DiskControls& c, uint32_t& e) { return c.UpdateProperties(e); });
}

bool FlushDevice(HANDLE device) {
  std::shared_ptr<StorageDevice> storage = DeviceOfDrive(device);
  if (!storage) {
    SetLastError(error::kInvalidHandle);
    return false;
  }
  // A device without disk controls has nothing to flush here, so this succeeds where RunControl
  // would report an unsupported request. The handle is checked first, so a bad one still fails.
  if (dynamic_cast<DiskControls*>(storage.get()) == nullptr) return true;
  return RunControl(device, [](DiskControls& c, uint32_t& e) { return c.Flush(e); });
}

bool SetMediaRemoval(HANDLE device, bool prevent) {
  // Byte 4 carries the prevent flag: 1 holds the medium in the drive and 0 releases it.
  return SendCdb6(device, kPreventAllowMediumRemoval, prevent ? 1 : 0);
}

bool EjectMedia(HANDLE device) {
  return SendCdb6(device, kStartStopUnit, kLoadEject);
}

}  // namespace platform
