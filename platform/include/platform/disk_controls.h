#pragma once

#include <cstdint>

#include "platform/api.h"
#include "win_types.h"

// Volume and disk controls on an open device handle (platform/device_open.h), besides SCSI
// pass-through: which disk a handle reaches, its geometry and partition, exclusive use, dismount,
// re-reading the partition table, media removal and eject. Each function returns false with the
// last error set (error_codes.h); a device that has no such control fails with kNotSupported.
namespace platform {

// Device types of a storage device number.
inline constexpr uint32_t kFileDeviceCdRom = 0x02;
inline constexpr uint32_t kFileDeviceDisk = 0x07;

// Media types of a disk geometry.
inline constexpr uint32_t kMediaRemovable = 11;
inline constexpr uint32_t kMediaFixed = 12;

// Which disk a handle reaches. On Linux the device number of a disk is its whole-disk device
// number (major << 20 | minor, the kernel's own encoding), and "\\.\PHYSICALDRIVE<n>" opens the
// disk with that number; simulated drives get numbers of their own (see device_open.h).
struct StorageDeviceNumber {
  uint32_t device_type = 0;
  uint32_t device_number = 0;
  uint32_t partition_number = 0;  // 0 for the whole disk
};

struct DiskGeometry {
  uint64_t cylinders = 0;
  uint32_t media_type = 0;
  uint32_t tracks_per_cylinder = 0;
  uint32_t sectors_per_track = 0;
  uint32_t bytes_per_sector = 0;
};

// The partition a handle reaches; a whole-disk handle reports the whole disk as partition 0.
struct PartitionInformation {
  uint64_t starting_offset = 0;   // bytes
  uint64_t partition_length = 0;  // bytes
  uint32_t hidden_sectors = 0;
  uint32_t partition_number = 0;
};

// The controls a backend's device offers. A device class derives from StorageDevice and from
// this; the handle functions below find it behind the handle. Each returns false with an error
// code (error_codes.h) in os_error when the control fails.
class PLATFORM_API DiskControls {
 public:
  virtual ~DiskControls();
  virtual bool GetDeviceNumber(StorageDeviceNumber& number, uint32_t& os_error) = 0;
  virtual bool GetGeometry(DiskGeometry& geometry, uint32_t& os_error) = 0;
  virtual bool GetPartitionInformation(PartitionInformation& partition, uint32_t& os_error) = 0;
  // Exclusive use of the volume until Unlock or the handle closes; fails while it is in use.
  virtual bool Lock(uint32_t& os_error) = 0;
  virtual bool Unlock(uint32_t& os_error) = 0;
  // Takes the volume's file system off line.
  virtual bool Dismount(uint32_t& os_error) = 0;
  // Makes the host re-read the disk's size and partition table.
  virtual bool UpdateProperties(uint32_t& os_error) = 0;
  // Writes out what the host holds buffered for the device.
  virtual bool Flush(uint32_t& os_error) = 0;
};

PLATFORM_API bool GetStorageDeviceNumber(HANDLE device, StorageDeviceNumber& number);
PLATFORM_API bool GetDriveGeometry(HANDLE device, DiskGeometry& geometry);
PLATFORM_API bool GetPartitionInfo(HANDLE device, PartitionInformation& partition);
PLATFORM_API bool LockVolume(HANDLE device);
PLATFORM_API bool UnlockVolume(HANDLE device);
PLATFORM_API bool DismountVolume(HANDLE device);
PLATFORM_API bool UpdateDiskProperties(HANDLE device);
// True for any open handle whose device holds nothing buffered (a plain pass-through device).
PLATFORM_API bool FlushDevice(HANDLE device);
// PREVENT ALLOW MEDIUM REMOVAL and START STOP UNIT with the eject bit, sent as SCSI commands on
// the handle: a device that refuses the command (any status but GOOD) fails with kIoDevice.
PLATFORM_API bool SetMediaRemoval(HANDLE device, bool prevent);
PLATFORM_API bool EjectMedia(HANDLE device);

}  // namespace platform
