#include "platform/storage_io.h"

#include <cstdint>
#include <string_view>

#include "platform/backend_registry.h"
#include "platform/device_fault.h"
#include "platform/error_codes.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/pass_through_check.h"
#include "sg_io_device.h"

namespace platform {

namespace {

// Open drives by handle: a closed or foreign handle is refused instead of being read through a
// stale pointer, and a request in flight keeps its device alive even when another thread closes
// the handle (handle_table.h).
constexpr uint8_t kDriveHandleFamily = 0x44;

HandleTable<StorageDevice>& Drives() {
  static HandleTable<StorageDevice> table(kDriveHandleFamily);
  return table;
}

std::unique_ptr<StorageDevice> OpenByPath(std::string_view path, uint32_t& os_error) {
  PathBackendMatch match = MatchPathBackend(path);
  if (!match.prefixed) return OpenSgIoDevice(path, os_error);
  if (!match.registered) {
    os_error = error::kNoBackend;
    return nullptr;
  }
  if (match.backends.storage == nullptr) {
    os_error = error::kNotSupported;
    return nullptr;
  }
  return match.backends.storage(match.target, os_error);
}

}  // namespace

StorageDevice::~StorageDevice() = default;

HANDLE OpenDrive(const char* path) {
  SetLastErrorReason({});
  if (path == nullptr || *path == '\0') {
    SetLastError(error::kInvalidParameter);
    return nullptr;
  }
  uint32_t os_error = error::kSuccess;
  std::unique_ptr<StorageDevice> device = OpenByPath(path, os_error);
  if (!device) {
    SetLastError(os_error == error::kSuccess ? error::kGenFailure : os_error);
    return nullptr;
  }
  return AdoptDrive(std::move(device));
}

HANDLE AdoptDrive(std::unique_ptr<StorageDevice> device) {
  if (!device) {
    SetLastError(error::kInvalidParameter);
    return nullptr;
  }
  HANDLE drive = Drives().Add(std::move(device));
  // Only a table that has given out every handle value it has refuses a device.
  if (drive == nullptr) SetLastError(error::kNotEnoughMemory);
  return drive;
}

bool CloseDrive(HANDLE drive) {
  if (!Drives().Remove(drive)) {
    SetLastError(error::kInvalidHandle);
    return false;
  }
  return true;
}

std::shared_ptr<StorageDevice> DeviceOfDrive(HANDLE drive) {
  return Drives().Find(drive);
}

bool ScsiPassThroughDirect(HANDLE drive, PassThroughRequest& request) {
  std::shared_ptr<StorageDevice> device = Drives().Find(drive);
  if (!device) {
    SetLastError(error::kInvalidHandle);
    return false;
  }
  if (!IsSendableRequest(request)) {
    SetLastError(error::kInvalidParameter);
    return false;
  }
  request.scsi_status = kScsiGood;
  request.sense_length = 0;
  request.sense.fill(0);
  request.residual = 0;
  uint32_t os_error = error::kSuccess;
  if (!device->PassThrough(request, os_error)) {
    SetLastError(os_error == error::kSuccess ? error::kGenFailure : os_error);
    NoteDeviceError(os_error);
    return false;
  }
  return true;
}

}  // namespace platform
