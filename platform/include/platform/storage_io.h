#pragma once

#include <cstdint>
#include <memory>

#include "platform/api.h"
#include "platform/storage_types.h"
#include "win_types.h"

// Storage I/O: a drive is opened by path and gives an opaque handle; a request is one 16-byte
// command block with its data phase (storage_types.h). The backend is chosen by the path when the
// drive is opened: a path with a registered prefix (backend_registry.h; "sim:<folder>" once the
// simulator's backends are registered) goes to that backend, anything else is a Linux SCSI
// generic or block device node.
namespace platform {

// One backend's opened drive.
class PLATFORM_API StorageDevice {
 public:
  virtual ~StorageDevice();
  // Sends one request. True when the device took the request and answered, whatever SCSI status
  // it returned (status, sense and residual count are then in the request); false with an
  // operating-system error (error_codes.h) in os_error when the request failed on the way or no
  // answer came in time.
  virtual bool PassThrough(PassThroughRequest& request, uint32_t& os_error) = 0;
};

// Opens a drive by path; null with the last error set when it cannot be opened (kNoBackend for
// a "sim:" path while no simulator backend is registered).
PLATFORM_API HANDLE OpenDrive(const char* path);
// Gives a handle to a device made by the caller (tests, other backends).
PLATFORM_API HANDLE AdoptDrive(std::unique_ptr<StorageDevice> device);
// Closes a handle from OpenDrive or AdoptDrive; false for an invalid handle.
PLATFORM_API bool CloseDrive(HANDLE drive);
// The device behind a handle, or null when the handle is not an open drive. The caller shares
// ownership: a close on another thread ends the handle, never a call on the device under way.
PLATFORM_API std::shared_ptr<StorageDevice> DeviceOfDrive(HANDLE drive);
// Sends one request on an open drive. False with the last error set when the handle is invalid
// (kInvalidHandle), the request cannot be sent (kInvalidParameter, pass_through_check.h) or
// failed (the backend's error); true when the device answered, whatever its SCSI status: a
// caller whose outcome depends on the device accepting the command reads request.scsi_status.
PLATFORM_API bool ScsiPassThroughDirect(HANDLE drive, PassThroughRequest& request);

}  // namespace platform
