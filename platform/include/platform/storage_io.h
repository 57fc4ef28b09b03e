#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/api.h"
#include "win_types.h"

// Storage I/O: a drive is opened by path and gives an opaque handle; a request is one 16-byte
// command block with its data phase. The backend is chosen by the path when the drive is opened:
// "sim:<folder>" is a simulated drive, anything else a Linux SCSI generic or block device node.
namespace platform {

enum class DataDirection : uint8_t { kNone, kIn, kOut };

// One SCSI pass-through request, direct: the data buffer is the caller's and is not copied.
struct PassThroughRequest {
  uint8_t path_id = 0;
  uint8_t target_id = 0;
  uint8_t lun = 0;
  uint8_t cdb_length = 16;
  DataDirection direction = DataDirection::kNone;
  uint32_t timeout_seconds = 10;
  uint32_t transfer_length = 0;
  void* data = nullptr;
  std::array<uint8_t, 16> cdb{};
  // Filled by the device: the SCSI status byte and the sense bytes it returned.
  uint8_t scsi_status = 0;
  uint8_t sense_length = 0;
  std::array<uint8_t, 32> sense{};
};

// SCSI status bytes.
inline constexpr uint8_t kScsiGood = 0x00;
inline constexpr uint8_t kScsiCheckCondition = 0x02;

// One backend's opened drive.
class PLATFORM_API StorageDevice {
 public:
  virtual ~StorageDevice();
  // Sends one request. True when the device took the request and answered, whatever SCSI status
  // it returned; false with an operating-system error (error_codes.h) in os_error when the
  // request failed on the way or no answer came in time.
  virtual bool PassThrough(PassThroughRequest& request, uint32_t& os_error) = 0;
};

// Opens a drive by path; null with the last error set when it cannot be opened.
PLATFORM_API HANDLE OpenDrive(const char* path);
// Gives a handle to a device made by the caller (tests, other backends).
PLATFORM_API HANDLE AdoptDrive(std::unique_ptr<StorageDevice> device);
// Closes a handle from OpenDrive or AdoptDrive; false for an invalid handle.
PLATFORM_API bool CloseDrive(HANDLE drive);
// The device behind a handle while it stays open, or null when the handle is not an open drive.
PLATFORM_API StorageDevice* DeviceOfDrive(HANDLE drive);
// Sends one request on an open drive. False with the last error set when the handle is invalid
// (kInvalidHandle) or the request failed (the backend's error); true when the device answered.
PLATFORM_API bool ScsiPassThroughDirect(HANDLE drive, PassThroughRequest& request);

}  // namespace platform
