#pragma once

#include <cstdint>

#include "platform/disk_controls.h"
#include "station/format/format_log.h"
#include "station/format/sector_io.h"
#include "win_types.h"

namespace station {

// The failure texts of one formatter's volume steps; each takes the system's last error.
struct VolumeStepTexts {
  const char* open_storage;
  const char* geometry;
  const char* device_partition;
  const char* open_disk;
  const char* lock;
  const char* volume_partition;
  const char* dismount;
  const char* unlock;
};

// The volume work both formatters share: reading the storage device, opening and locking the
// volume with retries, and releasing it. Whatever path a format ends on, the volume this object
// opened is unlocked and closed when it goes.
class VolumeSteps {
 public:
  VolumeSteps(FormatLog* log, const VolumeStepTexts& texts) : log_(log), texts_(texts) {}
  ~VolumeSteps();
  VolumeSteps(const VolumeSteps&) = delete;
  VolumeSteps& operator=(const VolumeSteps&) = delete;

  // Logs one failure line, printf-style.
  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Logs `text` with the system's last error.
  void FailWithLastError(const char* text);

  // Opens the storage device, reads its geometry and partition, closes it and waits 200 ms.
  bool ReadDevice(const char* device_path, platform::DiskGeometry& geometry,
                  platform::PartitionInformation& partition);
  // Opens "\\.\<letter>:" (10 attempts 200 ms apart), locks it (10 attempts 300 ms apart) and
  // reads the volume's own partition.
  bool OpenVolume(char letter, platform::PartitionInformation& partition);
  HANDLE volume() const { return volume_; }
  // Dismounts, unlocks, closes and waits 100 ms.
  bool Finish();

 private:
  FormatLog* log_;
  VolumeStepTexts texts_;
  HANDLE volume_ = nullptr;
  bool locked_ = false;
};

}  // namespace station
